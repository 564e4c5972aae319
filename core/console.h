#pragma once
// The 80x25 PC colour text screen: the single truth of what is on screen, with the
// text position, colour, cursor and keyboard of the PC console. Positions are
// 1-based; column 81 means "past the end of the row" after a write into column 80.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host.h"
#include "keys.h"

namespace updater {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 never does

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend constexpr bool operator==(Cell, Cell) = default;
};

struct CursorShape {
  int start = 7;
  int end = 7;
  friend constexpr bool operator==(CursorShape, CursorShape) = default;
};

// Attribute byte: foreground in bits 0-3, background mod 8 in bits 4-6, never blink.
constexpr std::uint8_t Attribute(int fg, int bg) {
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4));
}

struct ScreenState {
  std::array<Cell, kRows * kColumns> cells{};
  int row = 1;
  int column = 1;  // 1-81
  bool cursorVisible = false;
  CursorShape cursorShape{};
  int border = 0;

  const Cell& At(int r, int c) const {
    return cells[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))];
  }
  Cell& At(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))]; }
};

class Console {
 public:
  explicit Console(ConsoleHost& host) noexcept;

  void MoveTo(int row, int column) noexcept;
  void SetColour(int fg, int bg) noexcept;
  void SetColour(int fg, int bg, int border) noexcept;
  void WriteText(std::string_view text) noexcept;
  void WriteLine(std::string_view text) noexcept;
  // How many characters at the start of `text` WriteText puts into cells one after
  // another, before a code it acts on.
  static std::size_t PlainRunLength(std::string_view text) noexcept;
  void ClearScreen() noexcept;
  void SetCursorVisible(bool visible) noexcept;
  void SetCursorShape(int start, int end) noexcept;
  int CursorBottomLine() const noexcept;
  void SetCellAttribute(int row, int column, std::uint8_t attribute) noexcept;
  int TextColumn() const noexcept;
  // Puts the screen on the terminal now, where the host would otherwise defer it.
  void PresentNow();
  std::optional<KeyPress> PollKey();
  // Blocks in the host until a key arrives; the host may throw to abandon the run.
  KeyPress ReadKey();

  const ScreenState& screen() const noexcept { return screen_; }
  int Row() const noexcept { return screen_.row; }
  std::uint8_t CurrentAttribute() const noexcept { return attribute_; }
  ConsoleHost& host() noexcept { return host_; }

 private:
  void LineAdvance() noexcept;
  void ScrollUp() noexcept;
  void WriteCells(std::string_view text) noexcept;
  void Put(std::uint8_t character) noexcept;
  void Control(std::uint8_t code) noexcept;
  void Changed() noexcept;

  ConsoleHost& host_;
  ScreenState screen_;
  std::uint8_t attribute_ = 0x07;
  bool monochrome_ = false;
};

}  // namespace updater
