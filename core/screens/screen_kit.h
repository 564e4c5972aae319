#pragma once
// The screens of the updaters are built from these few operations on the console.
// Each leaves the colour, text position and cursor in a fixed state that callers
// rely on (noted per operation). None is noexcept: each builds its text and draws.

#include <string_view>

#include "console.h"
#include "screen_data.h"

namespace updater {

// Shaded backdrop with grey title bars (rows 1-2) and status bars (rows 24-25).
// Leaves: colour black on light grey, position past the end of row 25, cursor hidden.
void DrawBackdrop(Console& console, std::string_view title);
// Frame over columns left..right-1 and rows top..bottom, with a drop shadow one row
// below and two columns to the right. Leaves: colour light grey on black, position
// (bottom, right).
void DrawBox(Console& console, const BoxSpec& box);
// Leaves: colour fg on bg, position just after the text, cursor hidden.
void PrintCentered(Console& console, int row, PcColour fg, PcColour bg, std::string_view text);
// Row becomes a light grey bar. Leaves: colour black on light grey, position past the
// end of the row.
void ClearBar(Console& console, int row);
// Takes one key press, of any kind, and drops it.
void WaitAnyKey(Console& console);
// Ten bells in a row.
void Alarm(Console& console);

}  // namespace updater
