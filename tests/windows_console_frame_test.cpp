/*
 * Checks the arithmetic that turns a ScreenState into Windows console cells, cursor data and
 * buffer sizes, without opening a console. ScreenState counts rows and columns from 1, while the
 * cell vectors are flat, row after row from 0, so expected positions are one lower. The two tests
 * of screen cells share one sample screen, the cursor tests build their own state, and the last
 * test needs only window sizes.
 */
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "console_frame.h"

namespace updater {
namespace {

ScreenState SampleScreen() {
  ScreenState screen;
  screen.At(1, 1) = {0xC9, Attribute(kWhite, kBlue)};         // ╔
  screen.At(1, 80) = {0xB0, Attribute(kLightBlue, kBlue)};    // ░
  screen.At(25, 1) = {0x01, Attribute(kYellow, kBlack)};      // ☺
  screen.At(25, 80) = {0x00, Attribute(kBlack, kLightGrey)};  // code 0 shows blank
  screen.At(13, 40) = {0x82, Attribute(kYellow, kRed)};       // é
  screen.border = 9;
  return screen;
}

TEST(WindowsConsoleFrame, CellsCarryGlyphsAndThePcAttributeByte) {
  const auto cells = ScreenCells(SampleScreen());
  ASSERT_EQ(cells.size(), 80u * 25u);
  const struct {
    // Row r, column c of the screen sits at (r - 1) * 80 + (c - 1): the cell at (13, 40) is 12 *
    // 80 + 39 = 999. Index 1 is not set by the sample, so it shows the default cell.
    std::size_t index;
    wchar_t glyph;
    WORD attribute;
  } expected[] = {
      {0, L'\u2554', Attribute(kWhite, kBlue)},
      {79, L'\u2591', Attribute(kLightBlue, kBlue)},
      {24 * 80, L'\u263A', Attribute(kYellow, kBlack)},
      {24 * 80 + 79, L' ', Attribute(kBlack, kLightGrey)},
      {12 * 80 + 39, L'\u00E9', Attribute(kYellow, kRed)},
      {1, L' ', Attribute(kLightGrey, kBlack)},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(cells[e.index].Char.UnicodeChar, e.glyph) << e.index;
    EXPECT_EQ(cells[e.index].Attributes, e.attribute) << e.index;
  }
}

TEST(WindowsConsoleFrame, LargerBufferCentresTheScreenInTheBorderColour) {
  const ScreenSize size{100, 30};
  const COORD origin = ScreenOrigin(size);
  EXPECT_EQ(origin.X, 10);
  // (30 - 25) / 2 drops the half: 2 rows lie above the screen and 3 below it.
  EXPECT_EQ(origin.Y, 2);
  const auto cells = BufferCells(SampleScreen(), size);
  ASSERT_EQ(cells.size(), 100u * 30u);
  const auto at = [&](int row, int column) {
    return cells[static_cast<std::size_t>(row * 100 + column)];
  };
  EXPECT_EQ(at(2, 10).Char.UnicodeChar, L'\u2554');
  EXPECT_EQ(at(2, 89).Char.UnicodeChar, L'\u2591');
  EXPECT_EQ(at(26, 10).Char.UnicodeChar, L'\u263A');
  // Around it: blanks with the bright border as background, which cells never get.
  for (const auto& cell : {at(0, 0), at(1, 50), at(2, 9), at(2, 90), at(27, 99), at(29, 0)}) {
    EXPECT_EQ(cell.Char.UnicodeChar, L' ');
    // The sample's border 9 is 8 + 1, intensity plus blue, moved to the background half of the
    // attribute.
    EXPECT_EQ(cell.Attributes, BACKGROUND_INTENSITY | BACKGROUND_BLUE);
  }
  EXPECT_EQ(BufferCells(SampleScreen(), ScreenSize{}).size(), 80u * 25u);
}

TEST(WindowsConsoleFrame, CursorSizeAndVisibilityFollowTheShape) {
  ScreenState screen;
  screen.cursorVisible = true;
  const struct {
    CursorShape shape;
    DWORD percent;
  } cases[] = {
      {{6, 7}, 25},   // overwrite: the two bottom lines
      {{0, 7}, 100},  // insert: the whole cell
      {{7, 7}, 12},
      {{5, 2}, 100},  // start below end: the PC shows a split, taken as the whole cell
  };
  for (const auto& c : cases) {
    screen.cursorShape = c.shape;
    const CONSOLE_CURSOR_INFO info = CursorInfo(screen, 7);
    EXPECT_EQ(info.dwSize, c.percent) << c.shape.start << "-" << c.shape.end;
    EXPECT_TRUE(info.bVisible);
  }
  screen.cursorVisible = false;
  EXPECT_FALSE(CursorInfo(screen, 7).bVisible);
}

TEST(WindowsConsoleFrame, CursorPositionStaysOnTheRowAndFollowsTheCentring) {
  ScreenState screen;
  screen.row = 14;
  screen.column = 81;  // past the end of the row
  COORD at = CursorPosition(screen, ScreenSize{});
  // Column 81 is held at the last cell of the row, which is 79 counted from 0.
  EXPECT_EQ(at.X, 79);
  EXPECT_EQ(at.Y, 13);
  screen.column = 5;
  at = CursorPosition(screen, ScreenSize{120, 40});
  EXPECT_EQ(at.X, 20 + 4);
  EXPECT_EQ(at.Y, 7 + 13);
}

TEST(WindowsConsoleFrame, SmallWindowGetsTheNoteInTheMiddle) {
  // The buffer keeps room for the whole screen behind a small window.
  EXPECT_EQ(BufferFor({60, 20}), (ScreenSize{80, 25}));
  // Width and height are raised separately: only the 20 rows grow here, the 120 columns stay.
  EXPECT_EQ(BufferFor({120, 20}), (ScreenSize{120, 25}));
  EXPECT_EQ(BufferFor({100, 30}), (ScreenSize{100, 30}));
  const ScreenSize size{60, 20};
  const auto cells = TooSmallCells(size);
  ASSERT_EQ(cells.size(), 60u * 20u);
  const auto row = [&](int r) {
    std::string text;
    for (int c = 0; c < size.columns; ++c) {
      text +=
          static_cast<char>(cells[static_cast<std::size_t>(r * size.columns + c)].Char.UnicodeChar);
    }
    return text;
  };
  const std::string first = "Please enlarge the terminal to 80 x 25";
  const std::string second = "(it is 60 x 20 now)";
  // The 38 characters start at column (60 - 38) / 2 = 11, the 19 of the second line at 20.
  EXPECT_EQ(row(8).substr((60 - first.size()) / 2, first.size()), first);
  EXPECT_EQ(row(9).substr((60 - second.size()) / 2, second.size()), second);
  EXPECT_EQ(row(0), std::string(60, ' '));
  // A window narrower than the note shows its start.
  const auto narrow = TooSmallCells({10, 3});
  EXPECT_EQ(narrow[0].Char.UnicodeChar, L'P');
}

}  // namespace
}  // namespace updater
