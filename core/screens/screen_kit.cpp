#include "screen_kit.h"

#include <algorithm>
#include <string>

namespace updater {

namespace {

constexpr char kShade = '\xB0';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kBell = '\x07';
constexpr int kAlarmBells = 10;
constexpr std::uint8_t kShadowAttribute = Attribute(kLightGrey, kBlack);

// Far enough off screen that clamping a box coordinate to it changes no visible cell,
// while keeping the arithmetic below clear of overflow.
constexpr int kFarOff = 1000;

void WriteRow(Console& console, int row, char character) {
  console.MoveTo(row, 1);
  console.WriteText(std::string(kColumns, character));
}

// The cells of one frame row that lie on screen, written in place. Off-screen parts are
// dropped rather than moved, so a box partly off screen never wraps or scrolls.
void WriteFrameRow(Console& console, const BoxSpec& box, int row, char leftEnd, char fill,
                   char rightEnd) {
  if (row < 1 || row > kRows) return;
  const int first = std::max(box.left, 1);
  const int last = std::min(box.right - 1, kColumns);
  if (first > last) return;
  std::string cells;
  for (int column = first; column <= last; ++column) {
    cells += column == box.left ? leftEnd : column == box.right - 1 ? rightEnd : fill;
  }
  console.MoveTo(row, first);
  console.WriteText(cells);
}

}  // namespace

void DrawBackdrop(Console& console, std::string_view title) {
  console.SetColour(kWhite, kBlue);
  for (int row = 1; row <= kRows; ++row) WriteRow(console, row, kShade);
  console.SetColour(kBlack, kLightGrey);
  WriteRow(console, 1, ' ');
  WriteRow(console, 2, ' ');
  PrintCentered(console, 2, kBlack, kLightGrey, title);
  // The bottom bars take the colour the title left behind.
  WriteRow(console, 24, ' ');
  WriteRow(console, 25, ' ');
}

void DrawBox(Console& console, const BoxSpec& requested) {
  const BoxSpec box{std::clamp(requested.left, -kFarOff, kFarOff),
                    std::clamp(requested.top, -kFarOff, kFarOff),
                    std::clamp(requested.right, -kFarOff, kFarOff),
                    std::clamp(requested.bottom, -kFarOff, kFarOff),
                    requested.fg,
                    requested.bg};
  console.SetColour(box.fg, box.bg);
  // A frame needs two corners side by side and two rows; anything smaller draws nothing.
  const bool drawable = box.right >= box.left + 2 && box.bottom >= box.top + 1;
  if (drawable) {
    WriteFrameRow(console, box, box.top, kTopLeft, kHorizontal, kTopRight);
    for (int row = std::max(box.top + 1, 1); row <= std::min(box.bottom - 1, kRows); ++row) {
      WriteFrameRow(console, box, row, kVertical, ' ', kVertical);
    }
    WriteFrameRow(console, box, box.bottom, kBottomLeft, kHorizontal, kBottomRight);
  }
  console.SetColour(kLightGrey, kBlack);
  if (!drawable) return;
  // The shadow recolours the cells under it and keeps their characters.
  for (int column = std::max(box.left + 2, 1); column <= std::min(box.right + 1, kColumns);
       ++column) {
    console.SetCellAttribute(box.bottom + 1, column, kShadowAttribute);
  }
  for (int row = std::max(box.top + 1, 1); row <= std::min(box.bottom + 1, kRows); ++row) {
    console.SetCellAttribute(row, box.right, kShadowAttribute);
    console.SetCellAttribute(row, box.right + 1, kShadowAttribute);
  }
}

void PrintCentered(Console& console, int row, PcColour fg, PcColour bg, std::string_view text) {
  // Only what fits on the row is written: a longer text starts at column 1 and is cut
  // at column 80, so it never wraps onto the next row or scrolls the screen.
  const std::string_view shown = text.substr(0, kColumns);
  const int length = static_cast<int>(shown.size());
  console.SetColour(fg, bg);
  console.MoveTo(row, (82 - length) / 2);
  console.SetCursorVisible(false);
  console.WriteText(shown);
}

void ClearBar(Console& console, int row) {
  console.MoveTo(row, 1);
  console.SetColour(kBlack, kLightGrey);
  console.WriteText(std::string(kColumns, ' '));
}

void WaitAnyKey(Console& console) {
  console.ReadKey();
}

void Alarm(Console& console) {
  console.WriteText(std::string(kAlarmBells, kBell));
}

}  // namespace updater
