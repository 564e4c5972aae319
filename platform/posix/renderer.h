#pragma once
// Turns the console model into terminal output. Pure: it computes bytes and never
// writes them, so a test can replay its output on a virtual terminal.

#include <array>
#include <cstdint>
#include <string>

#include "console.h"

namespace updater {

struct RenderOptions {
  bool trueColour = false;    // 24-bit colours with the VGA palette
  bool linuxConsole = false;  // bright foregrounds by bold, the console's own cursor codes
};

struct TerminalSize {
  int rows = kRows;
  int columns = kColumns;
  friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

enum class CursorLook { kUnknown, kBlock, kUnderline };
enum class Visibility { kUnknown, kHidden, kShown };

// What the terminal shows after the bytes rendered so far. A default picture is
// unknown: the next frame redraws the whole terminal.
struct TerminalPicture {
  bool known = false;
  TerminalSize size{};
  int border = 0;
  std::array<Cell, kRows * kColumns> cells{};
  int attribute = -1;  // the terminal's current colours as a PC attribute; -1 unknown
  int cursorRow = 0;   // terminal coordinates, 1-based; 0 when unknown
  int cursorColumn = 0;
  Visibility cursorVisibility = Visibility::kUnknown;
  CursorLook cursorLook = CursorLook::kUnknown;
};

// True when the terminal can show the whole 80x25 screen.
bool Fits(TerminalSize size) noexcept;

// The SGR parameters that select `attribute`'s foreground and background, e.g. "93;44".
std::string ColourParameters(std::uint8_t attribute, const RenderOptions& options);

// The bytes that bring the terminal from `picture` to `screen`: only the cells that
// differ, a cursor move only where a run of changes breaks, colours only when they
// change, then the cursor. The screen is centred in a larger terminal; on a full redraw
// the cells around it take the border colour. Updates `picture`. Pre: Fits(size).
std::string RenderFrame(const ScreenState& screen, TerminalSize size, const RenderOptions& options,
                        TerminalPicture& picture);

// A short centred note asking for a larger terminal, shown instead of the screen.
// Leaves `picture` unknown, so the next frame redraws everything.
std::string RenderTooSmallNote(TerminalSize size, TerminalPicture& picture);

}  // namespace updater
