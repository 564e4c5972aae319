/*
 * Checks a terminal's size against the screen's and words the complaint, as a centred note or a
 * line of text.
 */
#include "screen_size.h"

#include <algorithm>

namespace updater {

bool Fits(ScreenSize size) noexcept {
  return size.columns >= kColumns && size.rows >= kRows;
}

std::vector<NoteLine> TooSmallNote(ScreenSize size) {
  const std::string lines[] = {
      "Please enlarge the terminal to " + std::to_string(kColumns) + " x " + std::to_string(kRows),
      "(it is " + std::to_string(size.columns) + " x " + std::to_string(size.rows) + " now)",
  };
  std::vector<NoteLine> note;
  // With 79 x 24 the note takes rows 11 and 12, and its 38-character first line starts at column
  // 21.
  const int firstRow = std::max(1, (size.rows - 1) / 2);
  for (int i = 0; i < 2 && firstRow + i <= size.rows; ++i) {
    // A negative width counts as 0, since substr would take it as a huge length.
    const int width = std::min(static_cast<int>(lines[i].size()), std::max(size.columns, 0));
    note.push_back({firstRow + i, (size.columns - width) / 2 + 1,
                    lines[i].substr(0, static_cast<std::size_t>(width))});
  }
  return note;
}

std::string TooSmallText(ScreenSize size) {
  return "the terminal must be at least " + std::to_string(kColumns) + " x " +
         std::to_string(kRows) + " (columns x rows); it is " + std::to_string(size.columns) +
         " x " + std::to_string(size.rows);
}

}  // namespace updater
