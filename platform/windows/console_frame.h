#pragma once
// The console model as a Windows console screen buffer sees it. Pure: it fills cells
// and cursor records and never calls the console.

#include <windows.h>

#include <vector>

#include "console.h"
#include "screen_size.h"

namespace updater {

// The buffer for a window of `size`: as large as the window, and never smaller than
// the screen.
ScreenSize BufferFor(ScreenSize window) noexcept;

// Where the 80x25 screen sits in a larger buffer: centred, as on a larger terminal.
COORD ScreenOrigin(ScreenSize size) noexcept;

// The 80x25 cells with their glyphs as Unicode characters; the attribute byte is the
// console's own.
std::vector<CHAR_INFO> ScreenCells(const ScreenState& screen);

// A whole buffer of `size`: blanks in the border colour around the centred screen.
std::vector<CHAR_INFO> BufferCells(const ScreenState& screen, ScreenSize size);

// The console's cursor: the share of the cell that the model's scan lines cover
// (`bottomLine` is the cell's last scan line), and its visibility.
CONSOLE_CURSOR_INFO CursorInfo(const ScreenState& screen, int bottomLine) noexcept;

// The cursor cell in buffer coordinates; past the end of a row it stays on the last cell.
COORD CursorPosition(const ScreenState& screen, ScreenSize size) noexcept;

// A buffer of `size` with the note of TooSmallNote on blanks.
std::vector<CHAR_INFO> TooSmallCells(ScreenSize size);

}  // namespace updater
