#pragma once
// Turns the console model into terminal output. Pure: it computes bytes and never
// writes them, so a test can replay its output on a virtual terminal.

#include <array>
#include <cstdint>
#include <string>

#include "console.h"
#include "screen_size.h"

namespace updater {

struct RenderOptions {
  bool trueColour = false;    // 24-bit colours with the VGA palette
  bool linuxConsole = false;  // bright foregrounds by bold, the console's own cursor codes
};

enum class CursorLook { kUnknown, kBlock, kUnderline };
enum class Visibility { kUnknown, kHidden, kShown };

// What the terminal shows after the bytes rendered so far. A default picture is
// unknown: the next frame redraws the whole terminal.
struct TerminalPicture {
  bool known = false;
  ScreenSize size{};
  int border = 0;
  std::array<Cell, kRows * kColumns> cells{};
  int attribute = -1;  // the terminal's current colours as a PC attribute; -1 unknown
  int cursorRow = 0;   // terminal coordinates, 1-based; 0 when unknown
  int cursorColumn = 0;
  Visibility cursorVisibility = Visibility::kUnknown;
  CursorLook cursorLook = CursorLook::kUnknown;
};

// The SGR parameters that select `attribute`'s foreground and background, e.g. "93;44".
std::string ColourParameters(std::uint8_t attribute, const RenderOptions& options);

// The bytes that bring the terminal from `picture` to `screen`: only the cells that
// differ, a cursor move only where a run of changes breaks, colours only when they
// change, then the cursor. The screen is centred in a larger terminal; on a full redraw
// the cells around it take the border colour. Updates `picture`. Pre: Fits(size).
std::string RenderFrame(const ScreenState& screen, ScreenSize size, const RenderOptions& options,
                        TerminalPicture& picture);

// The note of TooSmallNote, shown instead of the screen on a clear terminal. Leaves
// `picture` unknown, so the next frame redraws everything.
std::string RenderTooSmallNote(ScreenSize size, TerminalPicture& picture);

}  // namespace updater
