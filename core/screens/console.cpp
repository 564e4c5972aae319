#include "console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "byte_scan.h"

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

void Console::SetColour(int fg, int bg, int border) noexcept {
  SetColour(fg, bg);
  screen_.border = border & 0x0F;
}

namespace {
// The codes WriteText acts on instead of putting them in a cell.
constexpr std::array<bool, 256> kActsAsControl = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t code : {kBell, kTab, kLineFeed, kHomeCode, kFormFeed, kCarriageReturn,
                            kCursorRight, kCursorLeft, kCursorUp, kCursorDown}) {
    table[code] = true;
  }
  return table;
}();

// The first code from `from` on that WriteText acts on, or the end of the text.
std::size_t ControlFrom(std::string_view text, std::size_t from) {
  std::size_t at = FindControlRange(text.data(), from, text.size());
  while (at < text.size() && !kActsAsControl[static_cast<std::uint8_t>(text[at])]) {
    at = FindControlRange(text.data(), at + 1, text.size());
  }
  return at;
}

// True when none of the `kBlock` characters is below 32 (a multiple of 8 of them).
template <std::size_t kBlock>
bool NoneBelow32(const std::uint8_t* characters) {
  std::uint64_t below = 0;
  for (std::size_t k = 0; k < kBlock; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, characters + k, 8);
    // Sets a byte's high bit for some byte below 32 (exactly when there is one).
    below |= (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
  }
  return below == 0;
}

// A cell as the two-byte word it is in memory, character byte first.
constexpr int kCharacterShift = std::endian::native == std::endian::little ? 0 : 8;
constexpr int kAttributeShift = 8 - kCharacterShift;

// `kBlock` cells with one attribute, built as words in an array of fixed length and
// copied at once: a loop the compiler vectorises at -O2 as well as at -O3.
template <std::size_t kBlock>
void PutBlock(Cell* cells, const std::uint8_t* characters, std::uint8_t attribute) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
  std::array<std::uint16_t, kBlock> words;
  for (std::size_t k = 0; k < kBlock; ++k) {
    words[k] =
        static_cast<std::uint16_t>(characters[k] << kCharacterShift | attribute << kAttributeShift);
  }
  std::memcpy(static_cast<void*>(cells), words.data(), sizeof words);
}

// Puts characters into the cells, all with one attribute, up to the first code that
// WriteText acts on; gives how many it put.
std::size_t PutUpToControl(Cell* cells, const std::uint8_t* characters, std::size_t count,
                           std::uint8_t attribute) {
  constexpr std::size_t kWide = 16;
  std::size_t i = 0;
  for (; i + kWide <= count && NoneBelow32<kWide>(characters + i); i += kWide) {
    PutBlock<kWide>(cells + i, characters + i, attribute);
  }
  // The last few characters go as the block that ends with them when the cells before
  // them hold the block's characters already (written again, unchanged).
  if (i < count && count - i < kWide && count >= kWide &&
      NoneBelow32<kWide>(characters + count - kWide)) {
    PutBlock<kWide>(cells + count - kWide, characters + count - kWide, attribute);
    return count;
  }
  // A shorter text four cells at a time, each four characters spread into a word.
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t attributes = attribute * std::uint64_t{0x0100010001000100u};
    for (; i + 4 <= count; i += 4) {
      std::uint32_t four;
      std::memcpy(&four, characters + i, 4);
      if (((four - 0x20202020u) & ~four & 0x80808080u) != 0) break;  // a byte below 32
      std::uint64_t spread = four;
      spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFu;
      spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFu;
      spread |= attributes;
      std::memcpy(static_cast<void*>(cells + i), &spread, 8);
    }
  }
  for (; i < count && !kActsAsControl[characters[i]]; ++i) cells[i] = {characters[i], attribute};
  return i;
}

// From column 1 of row 24, a run of `count` characters fills rows that scroll up as
// the next begins. Every row beyond one full scroll of rows 1-24 scrolls out again
// unseen: the characters of those rows, which a long line need not put at all.
std::size_t ScrolledAwayPart(std::size_t count) {
  constexpr auto kRowCells = static_cast<std::size_t>(kColumns);
  const std::size_t rows = (count + kRowCells - 1) / kRowCells;
  return rows > kScrollRows + 1 ? (rows - kScrollRows - 1) * kRowCells : 0;
}

// Right after a line end in row 24, each line that follows scrolls the rows up by one:
// of a run of lines with nothing else the console acts on (tabs aside), everything
// before the last 23 line ends scrolls out again unseen. Gives where to go on from, the
// start of the line with 23 line ends after it (`from` when there are not so many),
// and how far it looked.
std::size_t PastLinesScrolledAway(std::string_view text, std::size_t from, std::size_t& looked) {
  constexpr std::size_t kKept = kScrollRows - 1;
  std::array<std::size_t, kKept + 1> lineStarts{};  // the last ones found, in a ring
  std::size_t found = 0;
  std::size_t at = FindControlRange(text.data(), from, text.size());
  for (; at < text.size(); at = FindControlRange(text.data(), at + 1, text.size())) {
    const auto code = static_cast<std::uint8_t>(text[at]);
    if (code == kLineFeed || code == kCarriageReturn) {
      lineStarts[found++ % lineStarts.size()] = at + 1;
    } else if (code != kTab && kActsAsControl[code]) {
      break;
    }
  }
  looked = at;
  // A line start with kKept line ends after it leaves nothing before it on the screen.
  if (found <= kKept) return from;
  return lineStarts[(found - kKept - 1) % lineStarts.size()];
}

}  // namespace

void Console::KeepCellsLater(LaterCells* later) noexcept {
  LayLaterCells();
  later_ = later;
}

void Console::WriteText(std::string_view text) {
  WriteCells(text);
  Changed();
}

void Console::WriteLine(std::string_view text) {
  WriteCells(text);
  LineAdvance();
  Changed();
}

void Console::WriteCells(std::string_view text) {
  LayLaterCells();
  const auto* const characters = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t next = 0;
  std::size_t runEnd = 0;          // where the run of characters that `next` is in ends, once known
  std::size_t linesScannedTo = 0;  // how far PastLinesScrolledAway has looked
  while (next < text.size()) {
    if (kActsAsControl[characters[next]]) {
      const std::uint8_t code = characters[next++];
      Control(code);
      if ((code == kLineFeed || code == kCarriageReturn) && screen_.row == kScrollRows &&
          next >= linesScannedTo) {
        next = PastLinesScrolledAway(text, next, linesScannedTo);
      }
      continue;
    }
    if (screen_.column > kColumns) {
      LineAdvance();
      if (screen_.row == kScrollRows && text.size() - next > kScrollRows * kColumns) {
        if (next >= runEnd) runEnd = ControlFrom(text, next);
        next += ScrolledAwayPart(runEnd - next);
      }
    }
    const std::size_t room = static_cast<std::size_t>(kColumns + 1 - screen_.column);
    const std::size_t put =
        PutUpToControl(&screen_.At(screen_.row, screen_.column), characters + next,
                       std::min(room, text.size() - next), attribute_);
    screen_.column += static_cast<int>(put);
    next += put;
  }
}

void Console::Put(std::uint8_t character) noexcept {
  if (screen_.column > kColumns) LineAdvance();
  screen_.At(screen_.row, screen_.column) = {character, attribute_};
  ++screen_.column;
}

void Console::Control(std::uint8_t code) {
  switch (code) {
    case kBell:
      host_.Present(screen(), Urgency::kNow);
      host_.Bell();
      break;
    case kTab:
      do {
        Put(' ');
      } while (screen_.column <= kColumns && (screen_.column - 1) % 8 != 0);
      break;
    case kLineFeed:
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
  if (screen_.row >= kScrollRows) {
    ScrollUp();
    screen_.row = kScrollRows;
  } else {
    ++screen_.row;
  }
}

void Console::ScrollUp() noexcept {
  auto first = screen_.cells.begin();
  std::copy(first + kColumns, first + kScrollRows * kColumns, first);
  std::fill(first + (kScrollRows - 1) * kColumns, first + kScrollRows * kColumns,
            Cell{' ', attribute_});
}

void Console::ClearScreen() {
  LayLaterCells();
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
  LayLaterCells();
  screen_.At(row, column).attribute = attribute;
  Changed();
}

int Console::TextColumn() const noexcept {
  return screen_.column > kColumns ? 1 : screen_.column;
}

void Console::PresentNow() {
  host_.Present(screen(), Urgency::kNow);
}

std::optional<KeyPress> Console::PollKey() {
  host_.Present(screen(), Urgency::kWhenDue);
  return host_.NextKey(KeyWait::kPoll);
}

KeyPress Console::ReadKey() {
  host_.Present(screen(), Urgency::kNow);
  for (;;) {
    if (auto key = host_.NextKey(KeyWait::kBlock)) return *key;
  }
}

bool Console::NobodyCanAnswerKeys() {
  return host_.NobodyCanAnswerKeys();
}

void Console::DiscardPendingKeys() {
  host_.DiscardPendingKeys();
}

void Console::Pause(int milliseconds) {
  LayLaterCells();  // the host may draw while it waits
  host_.Pause(milliseconds);
}

void Console::KeepAfterExit(const std::vector<std::string>& lines) {
  host_.KeepAfterExit(lines);
}

void Console::Changed() {
  host_.Present(screen(), Urgency::kWhenDue);
}

}  // namespace updater
