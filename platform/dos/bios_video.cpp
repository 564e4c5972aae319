#include "bios_video.h"

#include <algorithm>

namespace updater {

namespace {

constexpr std::uint8_t kMonochromePortLow = 0xB4;
constexpr std::uint8_t kColourTextMode = 3;
constexpr std::uint8_t kMonochromeTextMode = 7;
// Bit 5 of the start line turns the cursor off and leaves its scan lines as they were.
constexpr int kCursorOff = 0x20;
constexpr int kScanLineMask = 0x1F;

}  // namespace

bool IsMonochromeAdapter(std::uint8_t crtPortLow) {
  return crtPortLow == kMonochromePortLow;
}

std::uint32_t TextMemoryOf(bool monochrome) {
  return monochrome ? kMonochromeTextMemory : kColourTextMemory;
}

// Modes 2 and 3 are the colour adapter's 80-column text (2 with colour burst off),
// 7 the monochrome adapter's.
bool Is80x25Text(std::uint8_t mode, std::uint8_t columns, std::uint8_t rowsLess1) {
  const bool text = mode == 2 || mode == 3 || mode == kMonochromeTextMode;
  return text && columns == kColumns && (rowsLess1 == 0 || rowsLess1 == kRows - 1);
}

std::uint8_t TextModeFor(bool monochrome) {
  return monochrome ? kMonochromeTextMode : kColourTextMode;
}

std::uint16_t CursorTypeFor(const ScreenState& screen) {
  const int start = (screen.cursorShape.start & kScanLineMask) |
                    (screen.cursorVisible ? 0 : kCursorOff);
  const int end = screen.cursorShape.end & kScanLineMask;
  return static_cast<std::uint16_t>((start << 8) | end);
}

BiosCell CursorCellOf(const ScreenState& screen) {
  return {std::clamp(screen.row, 1, kRows) - 1, std::clamp(screen.column, 1, kColumns) - 1};
}

BiosCell ExitCursorCell(const ScreenState& screen) {
  const int row = std::clamp(screen.row, 1, kRows);
  if (screen.column > kColumns && row < kRows) return {row, 0};
  return CursorCellOf(screen);
}

void FillTextMemoryImage(const ScreenState& screen, TextMemoryImage& image) {
  std::size_t at = 0;
  for (const Cell& cell : screen.cells) {
    image[at++] = cell.character;
    image[at++] = cell.attribute;
  }
}

}  // namespace updater
