#pragma once
// The 80x25 PC colour text screen: the single truth of what is on screen, with the
// text position, colour, cursor and keyboard of the PC console. Positions are
// 1-based; column 81 means "past the end of the row" after a write into column 80.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen_data.h"
#include "host.h"
#include "keys.h"

namespace updater {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 never does

// Attribute byte: foreground in bits 0-3, background mod 8 in bits 4-6, never blink.
constexpr std::uint8_t Attribute(int fg, int bg) {
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4));
}

// The console's colour at start, and the colour of every cell before anything is drawn.
inline constexpr std::uint8_t kStartAttribute = Attribute(kLightGrey, kBlack);

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kStartAttribute;
  friend constexpr bool operator==(Cell, Cell) = default;
};

struct CursorShape {
  int start = 7;
  int end = 7;
  friend constexpr bool operator==(CursorShape, CursorShape) = default;
};

struct ScreenState {
  std::array<Cell, kRows * kColumns> cells{};
  int row = 1;
  int column = 1;  // 1-81
  bool cursorVisible = false;
  CursorShape cursorShape{};
  int border = 0;

  const Cell& At(int cellRow, int cellColumn) const {
    return cells[static_cast<std::size_t>((cellRow - 1) * kColumns + (cellColumn - 1))];
  }
  Cell& At(int cellRow, int cellColumn) {
    return cells[static_cast<std::size_t>((cellRow - 1) * kColumns + (cellColumn - 1))];
  }
};

// Cells that a part of the program changes too often to write each time: it keeps
// them itself and tells the console of each change (Console::LaterCellsChanged), and
// the console has them laid before anything reads, shows or changes the screen.
class LaterCells {
 public:
  // Puts the cells kept since the last call into `screen`.
  virtual void Lay(ScreenState& screen) noexcept = 0;

 protected:
  ~LaterCells() = default;
};

// Every operation that changes what is on screen tells the host, which may draw, so
// none of those is noexcept: drawing can run out of memory or find the terminal gone.
class Console {
 public:
  explicit Console(ConsoleHost& host);

  void MoveTo(int row, int column) noexcept {
    screen_.row = std::clamp(row, 1, kRows);
    screen_.column = std::clamp(column, 1, kColumns);
  }
  void SetColour(int fg, int bg) noexcept { attribute_ = Attribute(fg, bg); }
  void SetColour(int fg, int bg, int border) noexcept;
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  // WriteText, or WriteLine with `lineEnd`, without a word to the host: a step of a change
  // that the host hears of once, from the WriteText or WriteLine that ends it.
  void WriteStep(std::string_view text, bool lineEnd) {
    WriteCells(text);
    if (lineEnd) LineAdvance();
  }
  // `later` keeps cells from now on (nullptr: nothing does); those of the one before
  // are laid first.
  void KeepCellsLater(LaterCells* later) noexcept;
  // The cells kept later have changed, `changes` times, and are to be laid before the
  // screen is next read: the host hears of one change in kLaterChangesPerShow.
  void LaterCellsChanged(int changes = 1) {
    laterChanged_ = true;
    laterChangesUnshown_ += changes;
    if (laterChangesUnshown_ < kLaterChangesPerShow) return;
    laterChangesUnshown_ = 0;
    Changed();
  }
  // The same, with the changes left for the host to hear of as the next ones are told.
  void LaterCellsChangedUntold() noexcept { laterChanged_ = true; }
  void ClearScreen();
  void SetCursorVisible(bool visible);
  void SetCursorShape(int start, int end);
  int CursorBottomLine() const noexcept;
  void SetCellAttribute(int row, int column, std::uint8_t attribute);
  int TextColumn() const noexcept;
  // Puts the screen on the terminal now, where the host would otherwise defer it.
  void PresentNow();
  std::optional<KeyPress> PollKey();
  // Blocks in the host until a key arrives; the host may throw to abandon the run.
  KeyPress ReadKey();

  // What the fatal error report and the closing lines need of the machine.
  bool NobodyCanAnswerKeys();
  void DiscardPendingKeys();
  void Pause(int milliseconds);
  void KeepAfterExit(const std::vector<std::string>& lines);

  const ScreenState& screen() const noexcept {
    LayLaterCells();
    return screen_;
  }
  int Row() const noexcept { return screen_.row; }
  std::uint8_t CurrentAttribute() const noexcept { return attribute_; }

 private:
  void LineAdvance() noexcept;
  void ScrollUp() noexcept;
  void WriteCells(std::string_view text);
  void Put(std::uint8_t character) noexcept;
  void Control(std::uint8_t code);
  void Changed();
  // Only after a change: a row the console writes itself needs no look at them.
  void LayLaterCells() const noexcept {
    if (!laterChanged_ || later_ == nullptr) return;
    laterChanged_ = false;
    later_->Lay(screen_);
  }

  // Kept cells change up to millions of times a second: one change in this many still
  // lets the host look at its clock far more often than it draws, even on a slow PC.
  static constexpr int kLaterChangesPerShow = 256;

  ConsoleHost& host_;
  // The cells may lag behind those kept later; every reading of the screen lays those
  // first, so the lag never shows.
  mutable ScreenState screen_;
  LaterCells* later_ = nullptr;
  int laterChangesUnshown_ = 0;
  mutable bool laterChanged_ = false;
  std::uint8_t attribute_ = kStartAttribute;
  bool monochrome_ = false;
};

}  // namespace updater
