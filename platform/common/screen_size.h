#pragma once
// The size of the terminal (a console window on Windows) that a host draws on, in
// columns and rows as the PC counts them, and what the host shows instead of the 80x25
// screen when it does not fit.

#include <string>
#include <vector>

#include "console.h"

namespace updater {

struct ScreenSize {
  int columns = kColumns;
  int rows = kRows;
  friend constexpr bool operator==(ScreenSize, ScreenSize) = default;
};

// True when a terminal of `size` can show the whole 80x25 screen.
bool Fits(ScreenSize size) noexcept;

// One line of the note, where it begins on the terminal (1-based), cut to its width.
struct NoteLine {
  int row = 1;
  int column = 1;
  std::string text;
};

// A short note asking for a larger terminal, centred, as much of it as `size` holds.
std::vector<NoteLine> TooSmallNote(ScreenSize size);

// Why the screens cannot start on a terminal or console of `size`, for standard
// error; no program name, no newline.
std::string TooSmallText(ScreenSize size);

}  // namespace updater
