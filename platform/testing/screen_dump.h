#pragma once
// Readable pictures of the console model for tests and bug reports.

#include <cstdint>
#include <string>

#include "console.h"

namespace updater {

// The whole screen as text: 25 lines "NN|<80 glyphs>|<80 attribute letters>", then
// "attributes: A=1F white on blue, ..." (letters in order of first appearance, row by
// row), then "cursor: row R column C visible|hidden shape S-E". Every line ends in "\n".
std::string DumpScreen(const ScreenState& screen);

// An attribute byte in words, as the legend shows it: "1F white on blue".
std::string AttributeName(std::uint8_t attribute);

// The code page 437 bytes of a row (80 of them); empty for a row off the screen.
std::string RowText(const ScreenState& screen, int row);
// The bytes of the cells firstColumn..lastColumn of a row, clipped to the screen.
std::string CellsText(const ScreenState& screen, int row, int firstColumn, int lastColumn);
// The attribute byte of a cell; 0xFF (a blinking attribute the programs never make) for
// a cell off the screen.
std::uint8_t AttributeAt(const ScreenState& screen, int row, int column);

}  // namespace updater
