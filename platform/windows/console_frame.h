#pragma once
// The console model as a Windows console screen buffer sees it. Pure: it fills cells
// and cursor records and never calls the console.

#include <windows.h>

#include <vector>

#include "console.h"

namespace updater {

struct BufferSize {
  int columns = kColumns;
  int rows = kRows;
  friend constexpr bool operator==(BufferSize, BufferSize) = default;
};

// True when a window of `size` shows the whole 80x25 screen.
bool FitsWindow(BufferSize size) noexcept;

// The buffer for a window of `size`: as large as the window, and never smaller than
// the screen.
BufferSize BufferFor(BufferSize window) noexcept;

// Where the 80x25 screen sits in a larger buffer: centred, as on a larger terminal.
COORD ScreenOrigin(BufferSize size) noexcept;

// The 80x25 cells with their glyphs as Unicode characters; the attribute byte is the
// console's own.
std::vector<CHAR_INFO> ScreenCells(const ScreenState& screen);

// A whole buffer of `size`: blanks in the border colour around the centred screen.
std::vector<CHAR_INFO> BufferCells(const ScreenState& screen, BufferSize size);

// The console's cursor: the share of the cell that the model's scan lines cover
// (`bottomLine` is the cell's last scan line), and its visibility.
CONSOLE_CURSOR_INFO CursorInfo(const ScreenState& screen, int bottomLine) noexcept;

// The cursor cell in buffer coordinates; past the end of a row it stays on the last cell.
COORD CursorPosition(const ScreenState& screen, BufferSize size) noexcept;

// A buffer of `size` asking for a larger window, the note centred as on POSIX.
std::vector<CHAR_INFO> TooSmallNote(BufferSize size);

}  // namespace updater
