/*
 * Draws with the screen kit's functions on a Console that sits on a ScriptedHost, then compares
 * the resulting 80 by 25 ScreenState with expected cells, position, current attribute and cursor.
 * Most tests lay a backdrop first, copy the screen, run one operation and edit the copy into what
 * the operation should have produced, so a stray cell anywhere shows up. Rows and columns count
 * from 1, and a position in column 81 means that the last cell of a row was written without
 * wrapping or scrolling. The keyboard and bell tests read the host's record of waits, bells and
 * pending keys instead. The last test compares a whole composed screen with a stored golden file.
 */
#include "screen_kit.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "golden.h"
#include "screen_dump.h"
#include "scripted_host.h"

namespace updater {
namespace {

// Code page 437's light shade, expected in rows 3 to 23 of the backdrop. A box's shadow changes
// the attribute of such a cell and keeps this character.
constexpr std::uint8_t kShadeCell = 0xB0;
// The boxes below ask for kLightBlue as background, yet their cells are expected in this
// attribute: a background keeps only its low three bits, so 9 shows as 1.
constexpr std::uint8_t kWhiteOnBlue = Attribute(kWhite, kBlue);
constexpr std::uint8_t kBlackOnGrey = Attribute(kBlack, kLightGrey);
// Serves as the colour of a box's shadow, as the attribute DrawBox leaves current, and as the
// colour of a screen nothing has been drawn on.
constexpr std::uint8_t kGreyOnBlack = Attribute(kLightGrey, kBlack);

// GoogleTest builds a new fixture for each test, so no test sees another's screen or keys. Loops
// inside one test do share the console, which is why they redraw or clear at the start of each
// round.
class ScreenKitTest : public ::testing::Test {
 protected:
  // Returns a reference to the live screen. A test that wants to compare with an earlier moment
  // has to copy it into a ScreenState before the next drawing call, otherwise it would compare the
  // screen with itself.
  const ScreenState& screen() const { return console.screen(); }

  void ExpectPosition(int row, int column) {
    EXPECT_EQ(screen().row, row);
    EXPECT_EQ(screen().column, column);
  }

  // Compares the cells only; the position and cursor are checked on their own.
  void ExpectCells(const ScreenState& expectedCells) {
    // Starting from the actual screen makes position and cursor equal by construction, so only the
    // cells can differ. Comparing the dumps instead of the structures gives a readable difference
    // on failure.
    ScreenState expected = screen();
    expected.cells = expectedCells.cells;
    EXPECT_EQ(DumpScreen(screen()), DumpScreen(expected));
  }

  // Every cell of rows first..last, columns left..right has this character and attribute.
  void ExpectArea(int first, int last, int left, int right, std::uint8_t character,
                  std::uint8_t attribute) {
    for (int row = first; row <= last; ++row) {
      for (int column = left; column <= right; ++column) {
        // ASSERT stops this helper at the first wrong cell, so a wrong backdrop prints one dump
        // and not up to 1680 of them. It returns only from the helper; the calling test goes on.
        // The parentheses around Cell keep the macro from splitting its arguments at the comma.
        ASSERT_EQ(screen().At(row, column), (Cell{character, attribute}))
            << "row " << row << " column " << column << "\n"
            << DumpScreen(screen());
      }
    }
  }

  // Has to stay above the console: members are built in declaration order and the console is
  // constructed from the host. It also outlives the console, since destruction runs the other way.
  ScriptedHost host;
  Console console{host};
};

TEST_F(ScreenKitTest, BackdropHasGreyBarsAroundTheShadeAndTheTitleCentredOnRow2) {
  // Switched on beforehand so that the hidden cursor at the end can only come from DrawBackdrop.
  console.SetCursorVisible(true);
  DrawBackdrop(console, "Conference Updater");  // 18 characters: columns 32-49
  ExpectArea(1, 1, 1, 80, ' ', kBlackOnGrey);
  EXPECT_EQ(RowText(screen(), 2),
            std::string(31, ' ') + "Conference Updater" + std::string(31, ' '));
  // RowText compares characters only, so the colour of the title and of the blanks beside it needs
  // its own check.
  for (int column = 1; column <= kColumns; ++column) {
    EXPECT_EQ(AttributeAt(screen(), 2, column), kBlackOnGrey) << column;
  }
  ExpectArea(3, 23, 1, 80, kShadeCell, kWhiteOnBlue);
  ExpectArea(24, 25, 1, 80, ' ', kBlackOnGrey);
  ExpectPosition(25, 81);
  EXPECT_EQ(console.CurrentAttribute(), kBlackOnGrey);
  EXPECT_FALSE(screen().cursorVisible);
}

TEST_F(ScreenKitTest, BackdropTitleOf80FillsRow2AndALongerOneIsCut) {
  // One length that just fits, one that is a single character too long, and one far beyond the
  // row. Each must give the same screen.
  for (std::size_t length : {80u, 81u, 200u}) {
    SCOPED_TRACE(length);
    std::string title(length, 'T');
    // The marks show which part survives. Index 79 is the 80th character, so a title of 81 must
    // lose only its last T; a cut on both sides would lose the first mark.
    title.front() = '<';
    title[79] = '>';
    DrawBackdrop(console, title);
    EXPECT_EQ(RowText(screen(), 2), "<" + std::string(78, 'T') + ">");
    ExpectArea(1, 1, 1, 80, ' ', kBlackOnGrey);
    ExpectArea(3, 23, 1, 80, kShadeCell, kWhiteOnBlue);
    ExpectArea(24, 25, 1, 80, ' ', kBlackOnGrey);
  }
}

TEST_F(ScreenKitTest, BoxOnTheBackdropHasFrameBlankInteriorAndShadow) {
  DrawBackdrop(console, "Title");
  ScreenState expected = screen();
  // The right limit is exclusive while the bottom one is inclusive: with 3, 9, 75, 15 the frame
  // covers columns 3 to 74 and rows 9 to 15.
  DrawBox(console, {3, 9, 75, 15, kWhite, kLightBlue});

  for (int column = 3; column <= 74; ++column) {
    const bool left = column == 3;
    const bool right = column == 74;
    expected.At(9, column) = {static_cast<std::uint8_t>(left    ? 0xDA
                                                        : right ? 0xBF
                                                                : 0xC4),
                              kWhiteOnBlue};
    expected.At(15, column) = {static_cast<std::uint8_t>(left    ? 0xC0
                                                         : right ? 0xD9
                                                                 : 0xC4),
                               kWhiteOnBlue};
    for (int row = 10; row <= 14; ++row) {
      expected.At(row, column) = {static_cast<std::uint8_t>(left || right ? 0xB3 : ' '),
                                  kWhiteOnBlue};
    }
  }
  // The shadow row lies one below the frame, from left + 2 to right + 1: here row 16, columns 5 to
  // 76. Only attributes are changed in the expected copy, because the shade must show through.
  for (int column = 5; column <= 76; ++column) expected.At(16, column).attribute = kGreyOnBlack;
  // The side shadow begins one row below the top and covers two columns, right and right + 1. It
  // runs down to row 16, where it meets the row under the frame.
  for (int row = 10; row <= 16; ++row) {
    expected.At(row, 75).attribute = kGreyOnBlack;
    expected.At(row, 76).attribute = kGreyOnBlack;
  }
  ExpectCells(expected);
  // The shadow keeps the shade under it and leaves its neighbours alone.
  EXPECT_EQ(screen().At(16, 5), (Cell{kShadeCell, kGreyOnBlack}));
  // These four cells touch the shadow from outside: left of its first column, above its side,
  // right of it and below it. A shadow one cell too long in some direction would recolour one of
  // them.
  EXPECT_EQ(screen().At(16, 4), (Cell{kShadeCell, kWhiteOnBlue}));
  EXPECT_EQ(screen().At(9, 75), (Cell{kShadeCell, kWhiteOnBlue}));
  EXPECT_EQ(screen().At(10, 77), (Cell{kShadeCell, kWhiteOnBlue}));
  EXPECT_EQ(screen().At(17, 76), (Cell{kShadeCell, kWhiteOnBlue}));
  // The position ends just after the lower right corner in column 74, although the shadow reaches
  // further.
  ExpectPosition(15, 75);
}

TEST_F(ScreenKitTest, BoxShadowReachesOneRowAndTwoColumnsPastTheFrame) {
  // The shadow's extent is written out as numbers and not computed from the box, so the test does
  // not repeat the arithmetic it checks. For 10, 5, 40, 23 the run is row 24, columns 12 to 41,
  // and the side is rows 6 to 24, columns 40 and 41.
  struct Case {
    BoxSpec box;
    int shadowRow, shadowFirst, shadowLast;  // the run under the frame
    int sideFirst, sideLast, sideLeft;       // the two columns right of it
  };
  const Case cases[] = {
      {{3, 9, 75, 14, kWhite, kLightBlue}, 15, 5, 76, 10, 15, 75},
      {{3, 9, 75, 17, kWhite, kLightBlue}, 18, 5, 76, 10, 18, 75},
      {{10, 5, 40, 23, kYellow, kBlue}, 24, 12, 41, 6, 24, 40},    // onto the bottom bar
      {{1, 1, 79, 24, kWhite, kLightBlue}, 25, 3, 80, 2, 25, 79},      // at the limits
      {{20, 12, 22, 13, kWhite, kLightBlue}, 14, 22, 23, 13, 14, 22},  // no cell between the corners
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "box " << c.box.left << "," << c.box.top << ","
                                      << c.box.right << "," << c.box.bottom);
    DrawBackdrop(console, "Title");
    const ScreenState before = screen();
    DrawBox(console, c.box);
    const std::uint8_t frame = Attribute(c.box.fg, c.box.bg);
    // Each of the 2000 cells falls into one of three groups: frame and interior have the box's
    // attribute, the shadow keeps its character in grey on black, and the rest must equal the
    // backdrop.
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const bool inFrame =
            row >= c.box.top && row <= c.box.bottom && column >= c.box.left && column < c.box.right;
        const bool inShadow =
            (row == c.shadowRow && column >= c.shadowFirst && column <= c.shadowLast) ||
            (row >= c.sideFirst && row <= c.sideLast &&
             (column == c.sideLeft || column == c.sideLeft + 1));
        const Cell cell = screen().At(row, column);
        if (inFrame) {
          ASSERT_EQ(cell.attribute, frame) << row << "," << column;
        } else if (inShadow) {
          ASSERT_EQ(cell, (Cell{before.At(row, column).character, kGreyOnBlack}))
              << row << "," << column;
        } else {
          ASSERT_EQ(cell, before.At(row, column)) << row << "," << column;
        }
      }
    }
    // The narrowest box, 20, 12, 22, 13, has its corners side by side in columns 20 and 21, so a
    // horizontal line of length zero must not overwrite one of them.
    EXPECT_EQ(screen().At(c.box.top, c.box.left).character, 0xDA);
    EXPECT_EQ(screen().At(c.box.top, c.box.right - 1).character, 0xBF);
    EXPECT_EQ(screen().At(c.box.bottom, c.box.left).character, 0xC0);
    EXPECT_EQ(screen().At(c.box.bottom, c.box.right - 1).character, 0xD9);
    ExpectPosition(c.box.bottom, c.box.right);
  }
}

// DrawBox does not leave the box's own colours current. A caller that writes inside the box has to
// set them first, or the text appears on black cells in the blue interior.
TEST_F(ScreenKitTest, TextAfterABoxWithoutAColourIsLightGreyOnBlack) {
  DrawBackdrop(console, "Title");
  DrawBox(console, {3, 9, 75, 15, kWhite, kLightBlue});
  console.MoveTo(12, 10);
  console.WriteText("x");
  EXPECT_EQ(screen().At(12, 10), (Cell{'x', kGreyOnBlack}));
}

TEST_F(ScreenKitTest, BoxPartlyOffScreenIsClippedInPlace) {
  DrawBackdrop(console, "Title");
  const ScreenState before = screen();
  // The frame would reach column 89 and row 30. It is cut at the screen's edge, not moved or
  // shrunk, so column 80 of the top row is plain line and no right side, bottom or shadow appears.
  DrawBox(console, {70, 20, 90, 30, kWhite, kLightBlue});
  ScreenState expected = before;
  expected.At(20, 70).character = 0xDA;
  for (int column = 71; column <= 80; ++column) expected.At(20, column).character = 0xC4;
  for (int row = 21; row <= 25; ++row) {
    expected.At(row, 70).character = 0xB3;
    for (int column = 71; column <= 80; ++column) expected.At(row, column).character = ' ';
  }
  for (int row = 20; row <= 25; ++row) {
    for (int column = 70; column <= 80; ++column) expected.At(row, column).attribute = kWhiteOnBlue;
  }
  ExpectCells(expected);

  DrawBackdrop(console, "Title");
  // Here the top and left edges are off the screen. The right side falls on column 9 and the
  // bottom on row 5. The shadow would start at column -3 and row -2, so it is seen from column 1
  // and row 1.
  DrawBox(console, {-5, -3, 10, 5, kWhite, kLightBlue});
  expected = before;
  for (int row = 1; row <= 4; ++row) {
    for (int column = 1; column <= 8; ++column) expected.At(row, column) = {' ', kWhiteOnBlue};
    expected.At(row, 9) = {0xB3, kWhiteOnBlue};
  }
  for (int column = 1; column <= 8; ++column) expected.At(5, column) = {0xC4, kWhiteOnBlue};
  expected.At(5, 9) = {0xD9, kWhiteOnBlue};
  for (int row = 1; row <= 6; ++row) {
    expected.At(row, 10).attribute = kGreyOnBlack;
    expected.At(row, 11).attribute = kGreyOnBlack;
  }
  for (int column = 1; column <= 11; ++column) expected.At(6, column).attribute = kGreyOnBlack;
  ExpectCells(expected);
}

TEST_F(ScreenKitTest, BoxesOutsideTheLimitsNeverWriteOffScreenOrScroll) {
  // Two boxes lie wholly outside, four are too small or have their limits reversed, and two sit at
  // the ends of int. A drawable box needs two columns and two rows, so 5, 5, 6, 10 with its single
  // column leaves no mark.
  const BoxSpec boxes[] = {
      {100, 30, 120, 40, kWhite, kLightBlue},
      {-50, -50, -10, -10, kWhite, kLightBlue},
      {5, 5, 6, 10, kWhite, kLightBlue},
      {5, 5, 5, 10, kWhite, kLightBlue},
      {5, 10, 20, 10, kWhite, kLightBlue},
      {20, 10, 5, 2, kWhite, kLightBlue},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN, kWhite, kLightBlue},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, kWhite, kLightBlue},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(::testing::Message()
                 << "box " << box.left << "," << box.top << "," << box.right << "," << box.bottom);
    DrawBackdrop(console, "Title");
    const ScreenState before = screen();
    DrawBox(console, box);
    ExpectCells(before);
    // The backdrop left black on grey, so this attribute shows that DrawBox sets its closing
    // colour even when there is nothing to draw.
    EXPECT_EQ(console.CurrentAttribute(), kGreyOnBlack);
  }
  DrawBackdrop(console, "Title");
  // All edges are out of sight and the interior fills the screen. The work has to be bounded by
  // the screen and not by the box, whose height and width do not even fit in an int.
  DrawBox(console, {INT_MIN, INT_MIN, INT_MAX, INT_MAX, kWhite, kLightBlue});
  ExpectArea(1, 25, 1, 80, ' ', kWhiteOnBlue);
}

TEST_F(ScreenKitTest, PrintCenteredPositions) {
  struct Case {
    int length;
    int first;  // column of the first character
    int positionAfter;
  };
  // The first column is (80 - length) / 2 + 1 in whole numbers, so an odd remainder goes to the
  // right: 23 gives 57 / 2 = 28 and column 29. An empty text still moves the position, to column
  // 41.
  const Case cases[] = {{23, 29, 52}, {15, 33, 48}, {1, 40, 41}, {2, 40, 42},
                        {79, 1, 80},  {80, 1, 81},  {0, 41, 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    console.SetColour(kLightGrey, kBlack);
    console.ClearScreen();
    const std::string text(static_cast<std::size_t>(c.length), '*');
    PrintCentered(console, 12, kYellow, kLightBlue, text);
    const std::string row = RowText(screen(), 12);
    EXPECT_EQ(row, std::string(static_cast<std::size_t>(c.first - 1), ' ') + text +
                       std::string(static_cast<std::size_t>(81 - c.first - c.length), ' '));
    for (int column = 1; column <= kColumns; ++column) {
      const bool written = column >= c.first && column < c.first + c.length;
      ASSERT_EQ(AttributeAt(screen(), 12, column),
                written ? Attribute(kYellow, kBlue) : kGreyOnBlack)
          << column;
    }
    ExpectPosition(12, c.positionAfter);
  }
}

TEST_F(ScreenKitTest, PrintCenteredOfTheHintAndTheNoticeMessage) {
  console.SetCursorVisible(true);
  PrintCentered(console, 25, kBlack, kLightGrey, "Hit Any Key to Continue");
  EXPECT_EQ(CellsText(screen(), 25, 29, 51), "Hit Any Key to Continue");
  EXPECT_EQ(AttributeAt(screen(), 25, 28), kGreyOnBlack);
  EXPECT_EQ(AttributeAt(screen(), 25, 29), kBlackOnGrey);
  EXPECT_EQ(AttributeAt(screen(), 25, 51), kBlackOnGrey);
  EXPECT_EQ(AttributeAt(screen(), 25, 52), kGreyOnBlack);

  // The first call has hidden the cursor. Showing it again makes the final check speak for this
  // second call alone.
  console.SetCursorVisible(true);
  PrintCentered(console, 12, kYellow, kLightBlue, "Path Not Found!");
  EXPECT_EQ(CellsText(screen(), 12, 33, 47), "Path Not Found!");
  EXPECT_EQ(AttributeAt(screen(), 12, 32), kGreyOnBlack);
  for (int column = 33; column <= 47; ++column)
    EXPECT_EQ(AttributeAt(screen(), 12, column), Attribute(kYellow, kBlue));
  EXPECT_EQ(AttributeAt(screen(), 12, 48), kGreyOnBlack);
  EXPECT_FALSE(screen().cursorVisible);
}

TEST_F(ScreenKitTest, PrintCenteredOf80OnRow25ScrollsNothing) {
  DrawBackdrop(console, "Title");
  const ScreenState before = screen();
  const std::string text = "[" + std::string(78, '=') + "]";
  // Writing the last cell of the last row is where a text screen would normally scroll. The text
  // has exactly 80 characters and the colours of the bottom bar, so only characters change in the
  // expected copy.
  PrintCentered(console, 25, kBlack, kLightGrey, text);
  ScreenState expected = before;
  for (int column = 1; column <= kColumns; ++column) {
    expected.At(25, column).character = static_cast<std::uint8_t>(text[column - 1]);
  }
  ExpectCells(expected);
  ExpectPosition(25, 81);
  // A scroll could also be put off until the next write. Moving away and writing elsewhere shows
  // that none is pending and that row 25 stays as it was.
  console.MoveTo(10, 5);
  console.WriteText("ok");
  EXPECT_EQ(CellsText(screen(), 10, 5, 6), "ok");
  EXPECT_EQ(RowText(screen(), 25), text);
}

TEST_F(ScreenKitTest, PrintCenteredOfALongerTextStartsAtColumn1AndStaysOnItsRow) {
  // On rows 10 and 24 a text that wrapped would put bcdef on the row below; on row 25 it would
  // scroll the screen. The five extra characters must simply be dropped.
  for (int row : {10, 24, 25}) {
    SCOPED_TRACE(row);
    DrawBackdrop(console, "Title");
    const ScreenState before = screen();
    const std::string text = std::string(80, 'a') + "bcdef";
    PrintCentered(console, row, kWhite, kLightBlue, text);
    ScreenState expected = before;
    for (int column = 1; column <= kColumns; ++column)
      expected.At(row, column) = {'a', kWhiteOnBlue};
    ExpectCells(expected);
    ExpectPosition(row, 81);
  }
}

TEST_F(ScreenKitTest, ClearBarOnRow25DoesNotScroll) {
  for (int row : {25, 24, 1}) {
    SCOPED_TRACE(row);
    DrawBackdrop(console, "Title");
    PrintCentered(console, row, kWhite, kBlue, "old text");
    const ScreenState before = screen();
    // Neither colour nor cursor matches what ClearBar is expected to leave by itself, so the
    // checks tell that it sets its own colour and, unlike PrintCentered, does not touch the
    // cursor.
    console.SetColour(kGreen, kRed);
    console.SetCursorVisible(true);
    ClearBar(console, row);
    ScreenState expected = before;
    for (int column = 1; column <= kColumns; ++column)
      expected.At(row, column) = {' ', kBlackOnGrey};
    ExpectCells(expected);
    ExpectPosition(row, 81);
    EXPECT_EQ(console.CurrentAttribute(), kBlackOnGrey);
    EXPECT_TRUE(screen().cursorVisible);
  }
}

// What each operation leaves behind, from a state none of them would leave.
TEST_F(ScreenKitTest, WhatEachOperationLeavesBehind) {
  struct Case {
    const char* what;
    std::function<void(Console&)> operation;
    std::uint8_t attribute;  // green on red, the starting colour, means unchanged
    int row, column;         // 7, 7 means unchanged
    bool cursorVisible;
  };
  const Case cases[] = {
      {"DrawBackdrop", [](Console& c) { DrawBackdrop(c, "Title"); }, kBlackOnGrey, 25, 81, false},
      {"DrawBox",
       [](Console& c) {
         DrawBox(c, {3, 9, 75, 15, kWhite, kLightBlue});
       },
       kGreyOnBlack, 15, 75, true},
      {"PrintCentered",
       [](Console& c) { PrintCentered(c, 12, kYellow, kLightBlue, "Path Not Found!"); },
       Attribute(kYellow, kBlue), 12, 48, false},
      {"ClearBar", [](Console& c) { ClearBar(c, 24); }, kBlackOnGrey, 24, 81, true},
      {"WaitAnyKey", [](Console& c) { WaitAnyKey(c); }, Attribute(kGreen, kRed), 7, 7, true},
      {"Alarm", [](Console& c) { Alarm(c); }, Attribute(kGreen, kRed), 7, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // WaitAnyKey needs a key, because the scripted host throws when it is asked to wait with none
    // left. The other operations leave this one in the queue.
    host.Type("k");
    console.SetColour(kGreen, kRed);
    console.MoveTo(7, 7);
    console.SetCursorVisible(true);
    console.SetCursorShape(3, 5);
    c.operation(console);
    EXPECT_EQ(console.CurrentAttribute(), c.attribute);
    ExpectPosition(c.row, c.column);
    EXPECT_EQ(screen().cursorVisible, c.cursorVisible);
    EXPECT_EQ(screen().cursorShape, (CursorShape{3, 5}));
    // Takes out the key that the other operations did not read, so that each case starts with an
    // empty queue. PollKey does the work in the condition, and the body stays empty.
    while (console.PollKey()) {
    }
  }
}

TEST_F(ScreenKitTest, WaitAnyKeyTakesOneWholePressAndNothingElse) {
  DrawBackdrop(console, "Title");
  const ScreenState before = screen();
  // F1 is an extended key. Reading x afterwards proves that the whole press was taken, with no
  // part left behind and nothing taken from the key that follows.
  host.Key(-scan::kF1).Type("x");
  WaitAnyKey(console);
  EXPECT_EQ(host.pendingKeys(), 1u);
  EXPECT_EQ(host.waits().size(), 1u);
  EXPECT_EQ(console.ReadKey(), KeyPress::Character('x'));
  ExpectCells(before);

  host.Key(key::kLeft);
  WaitAnyKey(console);
  EXPECT_EQ(host.pendingKeys(), 0u);
  EXPECT_EQ(console.PollKey(), std::nullopt);
}

TEST_F(ScreenKitTest, WaitAnyKeyWaitsInTheHostWhenNoKeyIsTyped) {
  // The exception comes from the host, so the function really blocked there. A loop that kept
  // polling would record no wait and never end.
  EXPECT_THROW(WaitAnyKey(console), ScriptExhausted);
  EXPECT_EQ(host.waits().size(), 1u);
}

TEST_F(ScreenKitTest, AlarmRingsTenBellsAndChangesNoCell) {
  DrawBackdrop(console, "Title");
  const ScreenState before = screen();
  Alarm(console);
  EXPECT_EQ(host.bells(), 10);
  ExpectCells(before);
  ExpectPosition(25, 81);
}

TEST_F(ScreenKitTest, AKeyTypedDuringTheAlarmEndsTheNextWaitAtOnce) {
  host.Type("q");
  Alarm(console);
  WaitAnyKey(console);
  // The key was typed before the bells and is still there after them, so Alarm does not empty the
  // keyboard queue. The size is asserted because the next line reads element 0.
  ASSERT_EQ(host.waits().size(), 1u);
  EXPECT_EQ(host.waits()[0].bellsBefore, 10);
  EXPECT_EQ(host.pendingKeys(), 0u);
}

TEST_F(ScreenKitTest, NoticeLikeScreenMatchesItsGolden) {
  // The order matters: the backdrop covers the whole screen and the box blanks its interior, so
  // the texts come last. Rows 10 and 12 lie inside the box, row 24 in the bottom bar.
  DrawBackdrop(console, "Conference Updater");
  DrawBox(console, {3, 9, 75, 14, kWhite, kLightBlue});
  ClearBar(console, 25);
  PrintCentered(console, 10, kWhite, kLightBlue, "C:\\NET");
  PrintCentered(console, 12, kYellow, kLightBlue, "Path Not Found!");
  PrintCentered(console, 24, kBlack, kLightGrey, "Hit Any Key to Continue");
  EXPECT_TRUE(MatchesGolden(screen(), "screen_kit_notice.txt"));
}

}  // namespace
}  // namespace updater
