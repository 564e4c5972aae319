/*
 * Keeps the text screen as a model in memory and hands it to the host to show. WriteText sends
 * each byte either to Put, which fills a cell, or to Control, which acts on it; both work on the
 * same position and current attribute. Changed then offers the result to the host without urgency,
 * while ReadKey and the bell present it urgently. MoveTo and SetColour present nothing themselves,
 * so their effect shows with the next update.
 */
#include "console.h"

#include <algorithm>

namespace updater {

namespace {
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHomeCode = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;
// A character cell's scan lines, counted from 0 at its top.
constexpr int kLastScanLine = 31;
constexpr int kColourBottomLine = 7;
constexpr int kMonochromeBottomLine = 12;
}  // namespace

Console::Console(ConsoleHost& host) : host_(host), monochrome_(host.MonochromeDisplay()) {
  const int bottom = CursorBottomLine();
  screen_.cursorShape = {bottom, bottom};
}

// Row 25 is reached only through here, since line advances and cursor codes stop at row 24. The
// column is held to 80, so a move also ends a wrap still pending at 81.
void Console::MoveTo(int row, int column) noexcept {
  screen_.row = std::clamp(row, 1, kRows);
  screen_.column = std::clamp(column, 1, kColumns);
}

void Console::SetColour(int fg, int bg) noexcept {
  attribute_ = Attribute(fg, bg);
}

void Console::SetColour(int fg, int bg, int border) noexcept {
  SetColour(fg, bg);
  screen_.border = border & 0x0F;
}

void Console::WriteText(std::string_view text) {
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    switch (code) {
      case kBell:
      case kTab:
      case kLineFeed:
      case kHomeCode:
      case kFormFeed:
      case kCarriageReturn:
      case kCursorRight:
      case kCursorLeft:
      case kCursorUp:
      case kCursorDown:
        Control(code);
        break;
      default:
        Put(code);
    }
  }
  Changed();
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  // A text that exactly fills the row leaves the column at 81, and this one advance takes it to
  // the next row without a blank row between.
  LineAdvance();
  Changed();
}

void Console::Put(std::uint8_t character) noexcept {
  // The wrap waits for the next character, so filling column 80 of row 24 does not scroll the
  // screen yet.
  if (screen_.column > kColumns) LineAdvance();
  screen_.At(screen_.row, screen_.column) = {character, attribute_};
  ++screen_.column;
}

void Console::Control(std::uint8_t code) {
  switch (code) {
    case kBell:
      // Text written earlier in the same WriteText call has not been presented yet, so it goes out
      // before the sound.
      host_.Present(screen_, true);
      host_.Bell();
      break;
    case kTab:
      // Writes at least one blank, then goes on to the next stop: from column 1 to 9, from 9 to
      // 17, from 78 to 81.
      do {
        Put(' ');
      } while (screen_.column <= kColumns && (screen_.column - 1) % 8 != 0);
      break;
    case kLineFeed:
    // Each of the two codes advances a line, so a CR LF pair moves down two rows.
    case kCarriageReturn:
      LineAdvance();
      break;
    case kHomeCode:
      screen_.row = 1;
      screen_.column = 1;
      break;
    case kFormFeed:
      ClearScreen();
      break;
    case kCursorRight:
      // Only inside the scrolling rows, and never scrolling.
      if (screen_.column >= kColumns) {
        if (screen_.row < kScrollRows) {
          ++screen_.row;
          screen_.column = 1;
        }
      } else {
        ++screen_.column;
      }
      break;
    case kCursorLeft:
      // With a wrap pending, the step back lands on column 80, the cell just written.
      if (screen_.column > kColumns) {
        screen_.column = kColumns;
      } else if (screen_.column == 1) {
        if (screen_.row > 1) {
          --screen_.row;
          screen_.column = kColumns;
        }
      } else {
        --screen_.column;
      }
      break;
    case kCursorUp:
      if (screen_.row > 1) --screen_.row;
      break;
    case kCursorDown:
      if (screen_.row < kScrollRows) ++screen_.row;
      break;
    default:
      break;
  }
}

void Console::LineAdvance() noexcept {
  screen_.column = 1;
  // Row 25 counts here too: an advance from it scrolls the rows above and continues on row 24.
  if (screen_.row >= kScrollRows) {
    ScrollUp();
    screen_.row = kScrollRows;
  } else {
    ++screen_.row;
  }
}

void Console::ScrollUp() noexcept {
  auto first = screen_.cells.begin();
  // Rows 2-24 move up by one. The ranges overlap, but the target starts before the source, so a
  // forward copy is correct. The freed row takes the current colours.
  std::copy(first + kColumns, first + kScrollRows * kColumns, first);
  std::fill(first + (kScrollRows - 1) * kColumns, first + kScrollRows * kColumns,
            Cell{' ', attribute_});
}

// Row 25 keeps its contents; the rest is blanked in the current colours.
void Console::ClearScreen() {
  std::fill(screen_.cells.begin(), screen_.cells.begin() + kScrollRows * kColumns,
            Cell{' ', attribute_});
  screen_.row = 1;
  screen_.column = 1;
  Changed();
}

void Console::SetCursorVisible(bool visible) {
  screen_.cursorVisible = visible;
  Changed();
}

void Console::SetCursorShape(int start, int end) {
  screen_.cursorShape = {std::clamp(start, 0, kLastScanLine), std::clamp(end, 0, kLastScanLine)};
  Changed();
}

int Console::CursorBottomLine() const noexcept {
  return monochrome_ ? kMonochromeBottomLine : kColourBottomLine;
}

void Console::SetCellAttribute(int row, int column, std::uint8_t attribute) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  screen_.At(row, column).attribute = attribute;
  Changed();
}

int Console::TextColumn() const noexcept {
  // A pending wrap is reported as column 1, where the next character will land, though the row has
  // not advanced yet.
  return screen_.column > kColumns ? 1 : screen_.column;
}

std::optional<KeyPress> Console::PollKey() {
  host_.Present(screen_, false);
  return host_.NextKey(false);
}

KeyPress Console::ReadKey() {
  host_.Present(screen_, true);
  for (;;) {
    // An empty answer from the host is not a key, so it is asked again.
    if (auto key = host_.NextKey(true)) return *key;
  }
}

bool Console::StandardStreamsRedirected() {
  return host_.StandardStreamsRedirected();
}

void Console::DiscardPendingKeys() {
  host_.DiscardPendingKeys();
}

void Console::Pause(int milliseconds) {
  host_.Pause(milliseconds);
}

void Console::KeepAfterExit(const std::vector<std::string>& lines) {
  host_.KeepAfterExit(lines);
}

void Console::Changed() {
  host_.Present(screen_, false);
}

}  // namespace updater
