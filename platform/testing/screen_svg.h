#pragma once
// The console model as a picture: an SVG image of the 80x25 screen in the PC's 16
// colours, its code page 437 glyphs as Unicode text, and the cursor where it shows.

#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"

namespace updater {

// One cell of the picture, in pixels: the VGA text mode's 720x400 screen.
inline constexpr int kSvgCellWidth = 9;
inline constexpr int kSvgCellHeight = 16;

// The colour of a PC text colour number (0-15) as "#RRGGBB".
std::string_view SvgColour(int colour);

// A standalone SVG document; `title` names the picture for screen readers.
std::string ScreenToSvg(const ScreenState& screen, std::string_view title);

}  // namespace updater
