#include "screen_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

TEST(ScreenSize, FitsOnlyWhereTheWholeScreenDoes) {
  struct Case {
    ScreenSize size;
    bool fits;
  };
  // Columns come first: the PC's 80x25 taken the other way round does not fit.
  const Case cases[] = {
      {{80, 25}, true},  {{200, 60}, true}, {{79, 25}, false},
      {{80, 24}, false}, {{0, 0}, false},   {{25, 80}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fits(c.size), c.fits) << c.size.columns << "x" << c.size.rows;
  }
  EXPECT_TRUE(Fits(ScreenSize{}));
}

TEST(ScreenSize, TheNoteIsCentredAndCutToTheTerminal) {
  const std::string ask = "Please enlarge the terminal to 80 x 25";
  struct Case {
    ScreenSize size;
    std::vector<NoteLine> note;
  };
  const Case cases[] = {
      {{60, 20}, {{9, 12, ask}, {10, 21, "(it is 60 x 20 now)"}}},
      {{80, 24}, {{11, 22, ask}, {12, 31, "(it is 80 x 24 now)"}}},
      // Narrower than the note: its start, from the first column.
      {{10, 3}, {{1, 1, "Please enl"}, {2, 1, "(it is 10 "}}},
      // One row holds the first line only.
      {{79, 1}, {{1, 21, ask}}},
      {{0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    const std::vector<NoteLine> note = TooSmallNote(c.size);
    ASSERT_EQ(note.size(), c.note.size());
    for (std::size_t i = 0; i < note.size(); ++i) {
      EXPECT_EQ(note[i].row, c.note[i].row) << i;
      EXPECT_EQ(note[i].column, c.note[i].column) << i;
      EXPECT_EQ(note[i].text, c.note[i].text) << i;
    }
  }
}

}  // namespace
}  // namespace updater
