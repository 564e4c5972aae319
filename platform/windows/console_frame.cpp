/*
 * Translates the screen model into the cell arrays and cursor records that the Windows console
 * takes. BufferCells builds a whole buffer with the border around the screen, and ScreenCells only
 * the inner cells. ScreenOrigin is shared by the cells and the cursor, so both move together when
 * the buffer is larger than the screen. The model counts rows and columns from 1, the buffer from
 * 0.
 */
#include "console_frame.h"

#include <algorithm>

#include "cp437.h"

namespace updater {

namespace {

constexpr WORD kPlainAttribute = 0x07;

CHAR_INFO Blank(WORD attribute) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = L' ';
  cell.Attributes = attribute;
  return cell;
}

std::size_t Index(ScreenSize size, int row, int column) {
  return static_cast<std::size_t>(row * size.columns + column);
}

}  // namespace

ScreenSize BufferFor(ScreenSize window) noexcept {
  return {std::max(window.columns, kColumns), std::max(window.rows, kRows)};
}

COORD ScreenOrigin(ScreenSize size) noexcept {
  // A 120x30 buffer gives column 20 and row 2, the odd spare row going below. A buffer smaller
  // than the screen gives 0, never a negative origin.
  return {static_cast<SHORT>(std::max(0, (size.columns - kColumns) / 2)),
          static_cast<SHORT>(std::max(0, (size.rows - kRows) / 2))};
}

std::vector<CHAR_INFO> ScreenCells(const ScreenState& screen) {
  std::vector<CHAR_INFO> cells;
  cells.reserve(screen.cells.size());
  for (const Cell& cell : screen.cells) {
    CHAR_INFO info{};
    // Every code page 437 glyph lies in the Basic Multilingual Plane.
    info.Char.UnicodeChar = static_cast<wchar_t>(GlyphCodePoint(cell.character));
    info.Attributes = cell.attribute;
    cells.push_back(info);
  }
  return cells;
}

std::vector<CHAR_INFO> BufferCells(const ScreenState& screen, ScreenSize size) {
  // The border may be bright: the console takes bright backgrounds, unlike the cells.
  const WORD border = static_cast<WORD>((screen.border & 0x0F) << 4);
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(size.columns * size.rows), Blank(border));
  const COORD origin = ScreenOrigin(size);
  const std::vector<CHAR_INFO> inner = ScreenCells(screen);
  // The bounds on `size` cut the screen off at the buffer's edge, so a smaller buffer is never
  // written past its end.
  for (int row = 0; row < kRows && origin.Y + row < size.rows; ++row) {
    for (int column = 0; column < kColumns && origin.X + column < size.columns; ++column) {
      cells[Index(size, origin.Y + row, origin.X + column)] = inner[Index({}, row, column)];
    }
  }
  return cells;
}

CONSOLE_CURSOR_INFO CursorInfo(const ScreenState& screen, int bottomLine) noexcept {
  const CursorShape shape = screen.cursorShape;
  // A start below the end line counts as the full cell. With `bottomLine` 7, shape 6-7 covers 2 of
  // 8 lines, 25 percent, and 7-6 gives 100.
  const int lines = shape.start <= shape.end ? shape.end - shape.start + 1 : bottomLine + 1;
  // The console accepts a cursor size from 1 to 100 only, so the share is held in that range.
  const int percent = std::clamp(lines * 100 / (bottomLine + 1), 1, 100);
  CONSOLE_CURSOR_INFO info{};
  info.dwSize = static_cast<DWORD>(percent);
  info.bVisible = screen.cursorVisible ? TRUE : FALSE;
  return info;
}

COORD CursorPosition(const ScreenState& screen, ScreenSize size) noexcept {
  const COORD origin = ScreenOrigin(size);
  const int row = std::clamp(screen.row, 1, kRows);
  const int column = std::clamp(screen.column, 1, kColumns);
  // In a 120x30 buffer, row 1 column 1 lands on X 20, Y 2, and column 81 is first held to 80 and
  // lands on X 99.
  return {static_cast<SHORT>(origin.X + column - 1), static_cast<SHORT>(origin.Y + row - 1)};
}

std::vector<CHAR_INFO> TooSmallCells(ScreenSize size) {
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(size.columns * size.rows),
                               Blank(kPlainAttribute));
  for (const NoteLine& line : TooSmallNote(size)) {
    // Nothing is clipped here: the index is right only while each line of the note fits inside
    // `size`, counted from row 1 and column 1.
    for (std::size_t at = 0; at < line.text.size(); ++at) {
      const int column = line.column - 1 + static_cast<int>(at);
      cells[Index(size, line.row - 1, column)].Char.UnicodeChar =
          static_cast<wchar_t>(static_cast<unsigned char>(line.text[at]));
    }
  }
  return cells;
}

}  // namespace updater
