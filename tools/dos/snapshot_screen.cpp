#include "snapshot_screen.h"

#include <cstdint>

namespace updater {

namespace {

constexpr std::size_t kTextBytes = 2 * kRows * kColumns;
constexpr std::uint8_t kCursorOffBit = 0x20;
constexpr std::uint8_t kScanLineMask = 0x1F;

std::uint8_t Byte(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

}  // namespace

std::optional<ScreenState> ScreenFromSnapshot(std::string_view bytes) {
  if (bytes.size() != kSnapshotBytes) return std::nullopt;
  ScreenState screen;
  for (std::size_t k = 0; k < screen.cells.size(); ++k) {
    screen.cells[k] = {Byte(bytes, 2 * k), Byte(bytes, 2 * k + 1)};
  }
  const int column = Byte(bytes, kTextBytes) + 1;
  const int row = Byte(bytes, kTextBytes + 1) + 1;
  const std::uint8_t end = Byte(bytes, kTextBytes + 2);
  const std::uint8_t start = Byte(bytes, kTextBytes + 3);
  screen.row = row;
  screen.column = column;
  screen.cursorShape = {start & kScanLineMask, end & kScanLineMask};
  // The adapter shows the cursor at cell (row - 1) * 80 + (column - 1) of the screen,
  // so past a row's end is the next row's start, and past the last cell is nowhere.
  const int cell = (row - 1) * kColumns + (column - 1);
  screen.cursorVisible = (start & kCursorOffBit) == 0 && cell < kRows * kColumns;
  return screen;
}

}  // namespace updater
