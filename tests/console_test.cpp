/*
 * Checks a console that keeps a screen of 25 rows by 80 columns, acts on control codes and hands
 * screens, bells and key waits to a host. The single-step tests mark the rows, act, and compare
 * the cells with a ScreenState worked out by hand. Two rules shape most expectations: rows 1 to 24
 * scroll while row 25 stays, and a character in column 80 leaves the position at column 81 until
 * the next one decides where to go. The ConsoleWriting tests give the same output to two consoles,
 * whole to one and piece by piece to the other, and demand equal results.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "screen_dump.h"
#include "scripted_host.h"

namespace updater {
namespace {

// Row r holds 80 times the letter 'a' + r - 1, in a colour of its own, so any scroll or
// stray write shows in the dump.
constexpr std::uint8_t MarkAttribute(int row) {
  // Must stay in step with the colours MarkRows sets, because tests compare single cells with it.
  return Attribute(row % 16, row % 8);
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Row 1 is filled with 'a' and row 25 with 'y'. This relies on a full row not scrolling, since
  // even rows 24 and 25 are written to the end. It leaves its last colour and a position past the
  // end of row 25 behind, so a test sets its own colour and position afterwards.
  void MarkRows() {
    for (int row = 1; row <= kRows; ++row) {
      console.MoveTo(row, 1);
      console.SetColour(row % 16, row % 8);
      console.WriteText(std::string(kColumns, static_cast<char>('a' + row - 1)));
    }
  }

  // `before` after rows 1-24 scrolled up `times` rows, the new rows blank in `fill`.
  static ScreenState Scrolled(const ScreenState& before, int times, std::uint8_t fill) {
    // Starting from a copy leaves row 25 as it was. Rows are read from `before`, so rows already
    // replaced do not feed later ones.
    ScreenState expected = before;
    for (int row = 1; row <= kScrollRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const int from = row + times;
        // With times = 3, row 21 takes row 24, and rows 22 to 24 become blank. With times =
        // kScrollRows no row has a source left, which is how the tests express a cleared screen.
        expected.At(row, column) = from <= kScrollRows ? before.At(from, column) : Cell{' ', fill};
      }
    }
    return expected;
  }

  // Reads the raw column, where 81 means past the end of the row; TextColumn would report 1 there.
  void ExpectPosition(int row, int column) {
    EXPECT_EQ(console.screen().row, row);
    EXPECT_EQ(console.screen().column, column);
  }

  // Compares the cells only; the position and cursor are checked on their own.
  void ExpectCells(const ScreenState& expectedCells) {
    // Taking over the current screen and replacing just its cells makes the position, cursor and
    // border agree by construction, so that only cells can differ.
    ScreenState expected = console.screen();
    expected.cells = expectedCells.cells;
    EXPECT_EQ(DumpScreen(console.screen()), DumpScreen(expected));
  }

  // The host is declared before the console that is built from it: members are constructed in this
  // order and destroyed in reverse.
  ScriptedHost host;
  Console console{host};
};

TEST_F(ConsoleTest, StartsBlankInLightGreyOnBlackAtTheTopLeftWithCursorHidden) {
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(RowText(console.screen(), row), std::string(kColumns, ' ')) << row;
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(AttributeAt(console.screen(), row, column), Attribute(kLightGrey, kBlack))
          << row << "," << column;
    }
  }
  ExpectPosition(1, 1);
  EXPECT_FALSE(console.screen().cursorVisible);
  EXPECT_EQ(console.screen().cursorShape, (CursorShape{7, 7}));
  // Written without any SetColour before it, so this shows that the starting colour also applies
  // to new text, not just to the blank cells.
  console.WriteText("x");
  EXPECT_EQ(AttributeAt(console.screen(), 1, 1), Attribute(kLightGrey, kBlack));
}

TEST_F(ConsoleTest, WritingIntoColumn80LeavesThePositionPastTheEndOnEveryRow) {
  for (int row = 1; row <= kRows; ++row) {
    SCOPED_TRACE(row);
    // Marked anew for each row, because the pass before left a 'Z' in column 80.
    MarkRows();
    const ScreenState marked = console.screen();
    console.MoveTo(row, 80);
    console.SetColour(kWhite, kBlue);
    console.WriteText("Z");
    ScreenState expected = marked;
    expected.At(row, 80) = {'Z', Attribute(kWhite, kBlue)};
    ExpectCells(expected);
    // Rows 24 and 25 are included: filling their last cell must not scroll yet.
    ExpectPosition(row, 81);
    EXPECT_EQ(console.TextColumn(), 1);
  }
}

TEST_F(ConsoleTest, TheNextCharacterAfterColumn80GoesOnAtTheNextRowOrScrolls) {
  struct Case {
    int row;
    int landingRow;
    bool scrolls;
  };
  // From row 25 the text goes on in row 24 after a scroll and not below, because row 25 lies
  // outside the scrolling part.
  const Case cases[] = {
      {1, 2, false}, {10, 11, false}, {23, 24, false}, {24, 24, true}, {25, 24, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    MarkRows();
    const ScreenState marked = console.screen();
    console.MoveTo(c.row, 80);
    console.SetColour(kYellow, kLightBlue);
    console.WriteText("YZ");
    ScreenState written = marked;
    // The background was given as kLightBlue but arrives as kBlue, since the screen keeps just
    // three bits of it.
    written.At(c.row, 80) = {'Y', Attribute(kYellow, kBlue)};
    // The first character is in place before the scroll, so from row 24 it moves up to row 23,
    // while from row 25 it stays where it is. The new row is blank in the colour current at that
    // moment.
    ScreenState expected = c.scrolls ? Scrolled(written, 1, Attribute(kYellow, kBlue)) : written;
    expected.At(c.landingRow, 1) = {'Z', Attribute(kYellow, kBlue)};
    ExpectCells(expected);
    ExpectPosition(c.landingRow, 2);
  }
}

TEST_F(ConsoleTest, AFullRowNeverScrollsAndWriteLineOfItAdvancesOnce) {
  struct Case {
    int row;
    int rowAfter;
    int scrolls;
  };
  const Case cases[] = {{5, 6, 0}, {23, 24, 0}, {24, 24, 1}, {25, 24, 1}};
  const std::string full(kColumns, '#');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    MarkRows();
    const ScreenState marked = console.screen();
    console.SetColour(kLightGrey, kBlack);
    console.MoveTo(c.row, 1);
    console.WriteText(full);
    ExpectPosition(c.row, 81);
    ScreenState expected = marked;
    for (int column = 1; column <= kColumns; ++column)
      expected.At(c.row, column) = {'#', Attribute(kLightGrey, kBlack)};
    ExpectCells(expected);

    console.MoveTo(c.row, 1);
    // Writes the same characters over themselves and then ends the line. The pending wrap and the
    // line end must count as one advance: from row 5 the position goes to row 6, not 7.
    console.WriteLine(full);
    ExpectPosition(c.rowAfter, 1);
    // Scrolls the screen with the '#' row already in it, so that from row 24 this row ends up in
    // row 23.
    ExpectCells(c.scrolls ? Scrolled(expected, c.scrolls, Attribute(kLightGrey, kBlack))
                          : expected);
  }
}

TEST_F(ConsoleTest, LineAdvanceFromRows24And25ScrollsRows1To24AndLeavesRow25) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    MarkRows();
    const ScreenState marked = console.screen();
    console.SetColour(kWhite, kRed);
    console.MoveTo(row, 30);
    console.WriteLine("");
    ExpectPosition(24, 1);
    ExpectCells(Scrolled(marked, 1, Attribute(kWhite, kRed)));
    // Two more advances, now from row 24 in both cases, bring the total to three scrolls of the
    // marked screen.
    console.WriteLine("");
    console.WriteLine("");
    ExpectPosition(24, 1);
    ExpectCells(Scrolled(marked, 3, Attribute(kWhite, kRed)));
  }
}

TEST_F(ConsoleTest, TextRunningPastRow24ContinuesOnRow24AfterOneScroll) {
  MarkRows();
  const ScreenState marked = console.screen();
  console.SetColour(kLightGrey, kBlack);
  // '1' and '2' fill columns 79 and 80 of row 24; '3' forces the scroll, which carries them to row
  // 23, and then lands in row 24, column 1.
  console.MoveTo(24, 79);
  console.WriteText("123");
  ScreenState expected = Scrolled(marked, 1, Attribute(kLightGrey, kBlack));
  expected.At(23, 79) = {'1', Attribute(kLightGrey, kBlack)};
  expected.At(23, 80) = {'2', Attribute(kLightGrey, kBlack)};
  expected.At(24, 1) = {'3', Attribute(kLightGrey, kBlack)};
  ExpectCells(expected);
  ExpectPosition(24, 2);
}

// What a control code does to the position and the screen; the cells are checked on a
// marked screen so that any stray write or scroll shows.
TEST_F(ConsoleTest, ControlCodes) {
  enum class Screen { kUnchanged, kScrolled, kCleared };
  // A fromColumn of 81 stands for the position past the end. The bells are those this one code
  // rings.
  struct Case {
    const char* what;
    char code;
    int fromRow, fromColumn;
    int toRow, toColumn;
    Screen screen;
    int bells;
  };
  // Line feed and carriage return both go to column 1 of the next row, and scroll from rows 24 and
  // 25. The cursor moves never scroll: right stops at the end of row 24, left at the top left, up
  // at row 1 and down at row 24. Going left from column 1 leads to column 80 of the row above.
  const Case cases[] = {
      {"bell", 7, 5, 10, 5, 10, Screen::kUnchanged, 1},
      {"line feed", 10, 5, 10, 6, 1, Screen::kUnchanged, 0},
      {"line feed past the end", 10, 5, 81, 6, 1, Screen::kUnchanged, 0},
      {"line feed on row 24", 10, 24, 10, 24, 1, Screen::kScrolled, 0},
      {"line feed on row 25", 10, 25, 10, 24, 1, Screen::kScrolled, 0},
      {"carriage return", 13, 5, 10, 6, 1, Screen::kUnchanged, 0},
      {"carriage return on row 25", 13, 25, 81, 24, 1, Screen::kScrolled, 0},
      {"home", 11, 20, 50, 1, 1, Screen::kUnchanged, 0},
      {"home from row 25", 11, 25, 81, 1, 1, Screen::kUnchanged, 0},
      {"form feed", 12, 20, 50, 1, 1, Screen::kCleared, 0},
      {"right", 28, 5, 10, 5, 11, Screen::kUnchanged, 0},
      {"right from column 80", 28, 5, 80, 6, 1, Screen::kUnchanged, 0},
      {"right past the end", 28, 5, 81, 6, 1, Screen::kUnchanged, 0},
      {"right at the end of row 24", 28, 24, 80, 24, 80, Screen::kUnchanged, 0},
      {"left", 29, 5, 10, 5, 9, Screen::kUnchanged, 0},
      {"left from column 1", 29, 5, 1, 4, 80, Screen::kUnchanged, 0},
      {"left at the top left", 29, 1, 1, 1, 1, Screen::kUnchanged, 0},
      {"left past the end", 29, 5, 81, 5, 80, Screen::kUnchanged, 0},
      {"up", 30, 5, 10, 4, 10, Screen::kUnchanged, 0},
      {"up from row 1", 30, 1, 10, 1, 10, Screen::kUnchanged, 0},
      {"down", 31, 5, 10, 6, 10, Screen::kUnchanged, 0},
      {"down from row 24", 31, 24, 10, 24, 10, Screen::kUnchanged, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MarkRows();
    const ScreenState marked = console.screen();
    // The host counts bells over its whole life, so each case compares the difference.
    const int bellsBefore = host.bells();
    console.SetColour(kGreen, kBrown);
    console.MoveTo(c.fromRow, c.fromColumn > kColumns ? kColumns : c.fromColumn);
    if (c.fromColumn > kColumns) {
      // Past the end is only reached by writing into column 80.
      console.WriteText(std::string(1, static_cast<char>(marked.At(c.fromRow, 80).character)));
      // The character written was the one already there, but it took on the current colour; its
      // old attribute is put back so that the cells equal the marked screen again.
      console.SetCellAttribute(c.fromRow, 80, marked.At(c.fromRow, 80).attribute);
    }
    console.WriteText(std::string(1, c.code));
    ExpectPosition(c.toRow, c.toColumn);
    ScreenState expected = marked;
    if (c.screen == Screen::kScrolled) expected = Scrolled(marked, 1, Attribute(kGreen, kBrown));
    // A clear looks like 24 scrolls: rows 1 to 24 blank in the current colour, row 25 kept.
    if (c.screen == Screen::kCleared)
      expected = Scrolled(marked, kScrollRows, Attribute(kGreen, kBrown));
    ExpectCells(expected);
    EXPECT_EQ(host.bells() - bellsBefore, c.bells);
  }
}

TEST_F(ConsoleTest, TabWritesBlanksUpToTheNextStop) {
  struct Case {
    int fromColumn;
    int blanks;
    int toColumn;
  };
  // Stops lie at columns 9, 17, 25 and so on, and the number of blanks is 8 - (column - 1) % 8.
  // From column 72 that is 8 - 7 = 1, from 73 it is 8, which ends past the row at 81.
  const Case cases[] = {{1, 8, 9},   {2, 7, 9},   {8, 1, 9},   {9, 8, 17}, {41, 8, 49},
                        {72, 1, 73}, {73, 8, 81}, {74, 7, 81}, {80, 1, 81}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromColumn);
    MarkRows();
    const ScreenState marked = console.screen();
    console.SetColour(kBlack, kLightGrey);
    console.MoveTo(7, c.fromColumn);
    console.WriteText("\t");
    ScreenState expected = marked;
    // The tab overwrites cells and gives them the current colour; it does not merely move the
    // position.
    for (int k = 0; k < c.blanks; ++k)
      expected.At(7, c.fromColumn + k) = {' ', Attribute(kBlack, kLightGrey)};
    ExpectCells(expected);
    ExpectPosition(7, c.toColumn);
  }
}

TEST_F(ConsoleTest, TabPastTheEndOfRowFillsTheStartOfTheNextRow) {
  console.MoveTo(3, 80);
  // 'x' takes column 80, so the tab begins at column 1 of row 4. Its 8 blanks lead to column 9,
  // where 'z' lands.
  console.WriteText("x\tz");
  EXPECT_EQ(CellsText(console.screen(), 4, 1, 10), "        z ");
  ExpectPosition(4, 10);
}

TEST_F(ConsoleTest, OtherControlRangeCodesAreWrittenAsGlyphs) {
  // The codes the console acts on; the other 22 below 32 must each fill one cell and move the
  // position by one column.
  const int acting[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  int column = 1;
  for (int code = 0; code < 32; ++code) {
    if (std::find(std::begin(acting), std::end(acting), code) != std::end(acting)) continue;
    SCOPED_TRACE(code);
    console.MoveTo(3, column);
    console.WriteText(std::string(1, static_cast<char>(code)));
    EXPECT_EQ(console.screen().At(3, column).character, code);
    ExpectPosition(3, column + 1);
    ++column;
  }
  EXPECT_EQ(host.bells(), 0);
}

TEST_F(ConsoleTest, CarriageReturnAndLineFeedAreTwoAdvances) {
  console.MoveTo(5, 1);
  // The first code leads to row 6 and the second to row 7, so the pair leaves an empty row between
  // 'a' and 'b'.
  console.WriteText("a\r\nb");
  EXPECT_EQ(console.screen().At(5, 1).character, 'a');
  EXPECT_EQ(console.screen().At(7, 1).character, 'b');
  ExpectPosition(7, 2);
}

TEST_F(ConsoleTest, ClearScreenBlanksRows1To24InTheCurrentColourAndKeepsRow25) {
  MarkRows();
  const ScreenState marked = console.screen();
  console.SetColour(kLightGrey, kBlack);
  console.MoveTo(12, 40);
  console.ClearScreen();
  ExpectCells(Scrolled(marked, kScrollRows, Attribute(kLightGrey, kBlack)));
  // 'y' is the mark of row 25, the letter 'a' + 24.
  EXPECT_EQ(RowText(console.screen(), 25), std::string(kColumns, 'y'));
  ExpectPosition(1, 1);
}

TEST_F(ConsoleTest, SetCellAttributeKeepsCharacterPositionAndColour) {
  MarkRows();
  console.SetColour(kYellow, kBlue);
  console.MoveTo(10, 20);
  console.SetCellAttribute(16, 5, Attribute(kLightGrey, kBlack));
  console.SetCellAttribute(25, 80, Attribute(kLightGrey, kBlack));
  EXPECT_EQ(console.screen().At(16, 5), (Cell{'p', Attribute(kLightGrey, kBlack)}));
  EXPECT_EQ(console.screen().At(25, 80), (Cell{'y', Attribute(kLightGrey, kBlack)}));
  // The left neighbour keeps its mark, so the change covers exactly one cell.
  EXPECT_EQ(console.screen().At(16, 4), (Cell{'p', MarkAttribute(16)}));
  ExpectPosition(10, 20);
  // The colour set before the attribute changes still applies to new text.
  console.WriteText("x");
  EXPECT_EQ(console.screen().At(10, 20), (Cell{'x', Attribute(kYellow, kBlue)}));
}

TEST_F(ConsoleTest, OutOfRangeArgumentsStayOnTheScreen) {
  MarkRows();
  const ScreenState marked = console.screen();
  // Cells outside the screen are ignored, not moved to the nearest edge; position and cursor shape
  // below are limited to their range instead.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, 200}}) {
    console.SetCellAttribute(row, column, Attribute(kWhite, kRed));
  }
  ExpectCells(marked);
  console.MoveTo(0, 0);
  ExpectPosition(1, 1);
  console.MoveTo(30, 100);
  ExpectPosition(25, 80);
  // The lines are cut to the range 0 to 31 one by one, so -3 and 40 become 0 and 31.
  console.SetCursorShape(-3, 40);
  EXPECT_EQ(console.screen().cursorShape, (CursorShape{0, 31}));
}

TEST_F(ConsoleTest, TextColumnIsOnePastTheEndOfTheRow) {
  console.MoveTo(8, 40);
  EXPECT_EQ(console.TextColumn(), 40);
  console.MoveTo(8, 80);
  EXPECT_EQ(console.TextColumn(), 80);
  console.WriteText("x");
  // The column already reads 1 while Row still gives 8: the row changes only when something more
  // is written.
  EXPECT_EQ(console.TextColumn(), 1);
  EXPECT_EQ(console.Row(), 8);
}

// The bytes spelt out, Attribute's with them, so that other tests may write theirs with it.
TEST_F(ConsoleTest, OnlyTheLowThreeBitsOfTheBackgroundReachTheScreen) {
  struct Case {
    int fg, bg;
    std::uint8_t attribute;
  };
  // The attribute is the foreground plus 16 times the background's low three bits: 14 on 9 gives
  // 14 + 16 * 1 = 0x1E, and 15 on 15 gives 15 + 16 * 7 = 0x7F. The top bit therefore stays clear
  // in every row.
  const Case cases[] = {{15, 1, 0x1F}, {15, 9, 0x1F}, {14, 9, 0x1E}, {0, 7, 0x70},
                        {15, 0, 0x0F}, {7, 0, 0x07},  {7, 8, 0x07},  {15, 15, 0x7F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    console.SetColour(c.fg, c.bg);
    console.MoveTo(1, 1);
    console.WriteText("x");
    EXPECT_EQ(AttributeAt(console.screen(), 1, 1), c.attribute);
    EXPECT_EQ(console.CurrentAttribute(), c.attribute);
    EXPECT_EQ(Attribute(c.fg, c.bg), c.attribute);
  }
}

TEST_F(ConsoleTest, BorderColourIsSetOnlyByTheThreeArgumentForm) {
  console.SetColour(kLightGrey, kBlack, kRed);
  EXPECT_EQ(console.screen().border, 4);
  console.SetColour(kWhite, kBlue);
  // The two-argument form leaves the border at the red set before.
  EXPECT_EQ(console.screen().border, 4);
  EXPECT_EQ(console.CurrentAttribute(), Attribute(kWhite, kBlue));
}

TEST(ConsoleCursor, BottomLineIs12OnMonochromeAnd7Otherwise) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome);
    ScriptedHost host;
    // Set before the console is built, because the starting cursor shape already depends on it.
    host.monochrome = monochrome;
    Console console(host);
    const int bottom = monochrome ? 12 : 7;
    EXPECT_EQ(console.CursorBottomLine(), bottom);
    EXPECT_EQ(console.screen().cursorShape, (CursorShape{bottom, bottom}));
    console.SetCursorShape(0, bottom);
    console.SetCursorVisible(true);
    EXPECT_EQ(console.screen().cursorShape, (CursorShape{0, bottom}));
    EXPECT_TRUE(console.screen().cursorVisible);
  }
}

TEST_F(ConsoleTest, PollKeyNeverWaits) {
  // With no key pending the answer is nullopt, and the host must not have been asked to wait.
  EXPECT_EQ(console.PollKey(), std::nullopt);
  EXPECT_TRUE(host.waits().empty());
  host.Type("a");
  EXPECT_EQ(console.PollKey(), KeyPress::Character('a'));
  EXPECT_EQ(console.PollKey(), std::nullopt);
  EXPECT_TRUE(host.waits().empty());
}

TEST_F(ConsoleTest, ReadKeyTakesTypedKeysInOrderOnePressAtATime) {
  // Key takes a key code: a negative one stands for an extended key, so F1 with scan code 59 is
  // passed as -59, while Enter is plain 13.
  host.Type("a").Key(-scan::kF1).Key(key::kEnter).Key(key::kCtrlLeft).Type("b");
  EXPECT_EQ(console.ReadKey(), KeyPress::Character('a'));
  EXPECT_EQ(host.pendingKeys(), 4u);
  const KeyPress f1 = console.ReadKey();
  EXPECT_EQ(f1, KeyPress::Extended(scan::kF1));
  EXPECT_EQ(ToKeyCode(f1), -59);
  EXPECT_EQ(host.pendingKeys(), 3u);
  EXPECT_EQ(ToKeyCode(console.ReadKey()), 13);
  EXPECT_EQ(ToKeyCode(console.ReadKey()), -115);
  EXPECT_EQ(console.PollKey(), KeyPress::Character('b'));
  // With the script used up, a blocking read throws, so a test that reads too many keys fails
  // instead of hanging.
  EXPECT_THROW(console.ReadKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, ReadKeyShowsTheScreenBeforeItWaits) {
  console.MoveTo(3, 3);
  console.WriteText("ready");
  host.Type("x");
  console.ReadKey();
  ASSERT_EQ(host.waits().size(), 1u);
  // The host keeps the screen as it stood at each wait. Text not handed over before waiting would
  // be missing here, and a user would face an outdated screen.
  EXPECT_EQ(CellsText(host.waits()[0].screen, 3, 3, 7), "ready");
}

TEST_F(ConsoleTest, BellReachesTheHostOncePerCode) {
  console.WriteText("a\ab\a\a");
  EXPECT_EQ(host.bells(), 3);
  // Bells take up no cell: 'a' and 'b' stand side by side although a bell rang between them.
  EXPECT_EQ(CellsText(console.screen(), 1, 1, 3), "ab ");
  ExpectPosition(1, 3);
}

// Counts every screen the host is handed.
class CountedPresents : public ScriptedHost {
 public:
  // Counts and then passes the call on, so that lastPresented and the rest of the scripted host go
  // on working.
  void Present(const ScreenState& screen, Urgency urgency) override {
    ++presents;
    ScriptedHost::Present(screen, urgency);
  }
  int presents = 0;
};

// The steps of one change write what WriteText and WriteLine would, and the host hears
// of them once, from the write that ends them; a bell in a step still reaches it.
TEST(ConsoleWriting, StepsOfAChangeReachTheHostOnceAtItsEnd) {
  CountedPresents stepsHost, writesHost;
  Console steps(stepsHost), writes(writesHost);
  steps.WriteStep("ab", false);
  // The flag ends the line after the text: this step matches WriteLine("cd") on the other console,
  // the steps with false match WriteText.
  steps.WriteStep("cd", true);
  EXPECT_EQ(stepsHost.presents, 0);
  steps.WriteStep("e\af", false);
  EXPECT_EQ(stepsHost.bells(), 1);
  EXPECT_EQ(stepsHost.presents, 1);  // the bell's, showing the screen it rings over
  // The blank after 'e' proves that the bell rang before 'f' was written, at its own place within
  // the step.
  EXPECT_EQ(CellsText(stepsHost.lastPresented(), 2, 1, 2), "e ");
  steps.WriteLine("gh");
  // Ends the change: 'f' and "gh" reach the host together in this second presentation.
  EXPECT_EQ(stepsHost.presents, 2);

  writes.WriteText("ab");
  writes.WriteLine("cd");
  writes.WriteText("e\af");
  writes.WriteLine("gh");
  // Compares what the host was last shown with the other console's own screen, so anything held
  // back in the steps would be noticed.
  EXPECT_EQ(DumpScreen(stepsHost.lastPresented()), DumpScreen(writes.screen()));
  EXPECT_EQ(steps.Row(), writes.Row());
  EXPECT_EQ(steps.TextColumn(), writes.TextColumn());
}

// Keeps the screen as it stood at every bell.
class BellScreens : public ScriptedHost {
 public:
  // Bell receives no screen, so the latest one presented is remembered for it. If the console rang
  // before presenting, an outdated screen would be recorded, and the comparison could fail.
  void Present(const ScreenState& screen, Urgency urgency) override {
    last = screen;
    ScriptedHost::Present(screen, urgency);
  }
  void Bell() override {
    atBells.push_back(DumpScreen(last));
    ScriptedHost::Bell();
  }
  ScreenState last;
  std::vector<std::string> atBells;
};

// A text written at once must leave what writing it one character at a time leaves:
// the same cells, position and bells, with the same screen at each bell, also where a
// long run of characters is passed over rather than scrolled through row by row.
TEST(ConsoleWriting, ATextAtOnceEqualsItsCharactersOneByOne) {
  // The ten codes the console acts on, so that runs end in moves, tabs, clears and line advances
  // as well as bells.
  const std::string controls = "\a\t\n\v\f\r\x1C\x1D\x1E\x1F";
  // A constant seed gives the same texts in every run, so the trial number in a failure is enough
  // to find the text again.
  std::mt19937 random(91);
  struct Start {
    int row, column;
  };
  const Start starts[] = {{1, 1}, {10, 26}, {23, 80}, {24, 1}, {24, 81}, {25, 1}, {25, 81}};
  // Run lengths around the rows that one full scroll of rows 1-24 holds.
  const std::size_t runLengths[] = {1, 3, 79, 80, 81, 1919, 1920, 1999, 2000, 2001, 2080, 9000};
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 6);
    for (int piece = 0; piece < pieces; ++piece) {
      const std::size_t length = runLengths[random() % std::size(runLengths)] + random() % 3;
      // Values from 32 to 255 contain no control code, so a run stays unbroken until the codes
      // added after it.
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(32 + random() % 224);
      if (random() % 2) text += controls[random() % controls.size()];
      if (random() % 4 == 0) text += static_cast<char>(random() % 32);  // glyph or control
    }
    const Start start = starts[random() % std::size(starts)];
    const int fg = static_cast<int>(random() % 16);
    SCOPED_TRACE("trial " + std::to_string(trial));

    BellScreens wholeHost, oneByOneHost;
    Console whole(wholeHost), oneByOne(oneByOneHost);
    for (Console* console : {&whole, &oneByOne}) {
      console->SetColour(7, 1);
      // 1920 characters from the top left fill rows 1 to 24 and stop past the end of row 24
      // without a scroll; row 25 is then marked separately.
      console->WriteText(std::string(kScrollRows * kColumns, '.'));  // marks every cell
      console->MoveTo(kRows, 1);
      console->WriteText(std::string(kColumns, ':'));
      console->MoveTo(start.row, std::min(start.column, kColumns));
      // MoveTo stops at column 80, so the start past the end is reached by writing a character
      // there.
      if (start.column > kColumns) console->WriteText("x");
      console->SetColour(fg, static_cast<int>(trial % 8));
    }
    if (trial % 2) {
      whole.WriteLine(text);
    } else {
      whole.WriteText(text);
    }
    for (char c : text) oneByOne.WriteText(std::string(1, c));
    // An empty WriteLine after the single characters supplies the one line advance that
    // WriteLine(text) makes on the other console.
    if (trial % 2) oneByOne.WriteLine("");

    ASSERT_EQ(DumpScreen(whole.screen()), DumpScreen(oneByOne.screen()));
    ASSERT_EQ(whole.screen().row, oneByOne.screen().row);
    ASSERT_EQ(whole.screen().column, oneByOne.screen().column);
    ASSERT_EQ(wholeHost.bells(), oneByOneHost.bells());
    // Equal counts could hide a bell rung at the wrong moment; the recorded screens show what
    // stood there each time.
    ASSERT_EQ(wholeHost.atBells, oneByOneHost.atBells);
  }
}

// Lines of a text written at once in row 24 scroll out unseen but for the last rows
// (a file with Unix line ends reads as one such line): the screen, position and bells
// must be those of writing it one character at a time, wherever the text starts, with
// tabs, wraps and codes the console acts on among the lines.
TEST(ConsoleWriting, ManyLinesAtOnceEqualTheirCharactersOneByOne) {
  // Line feed and carriage return are absent because they end the lines below. The last code, 1,
  // is a glyph, so a code below 32 that must simply be written is covered too.
  const std::string codes = "\a\t\v\f\x1C\x1D\x1E\x1F\x01";
  std::mt19937 random(24);
  const int startRows[] = {1, 12, 23, 24, 25};
  for (int trial = 0; trial < 200; ++trial) {
    std::string text;
    for (int line = static_cast<int>(random() % 120); line > 0; --line) {
      // Lengths from 0 to 99 give empty lines as well as lines that wrap past column 80 and take
      // up two rows.
      for (std::size_t n = random() % 100; n > 0; --n)
        text += static_cast<char>('!' + random() % 90);
      if (random() % 16 == 0) text += codes[random() % codes.size()];
      // Both codes advance by one line, so about one line in eight ends with a carriage return
      // without changing the layout.
      text += random() % 8 == 0 ? '\r' : '\n';
    }
    SCOPED_TRACE("trial " + std::to_string(trial));

    const int startColumn = 1 + static_cast<int>(random() % kColumns);
    BellScreens wholeHost, oneByOneHost;
    Console whole(wholeHost), oneByOne(oneByOneHost);
    for (Console* console : {&whole, &oneByOne}) {
      // Fills rows 1 to 24 so that old content scrolling out, or wrongly staying, can be told from
      // blank rows; row 25 remains blank.
      console->WriteText(std::string(kScrollRows * kColumns, '.'));
      console->MoveTo(startRows[trial % 5], startColumn);
      console->SetColour(static_cast<int>(trial % 16), 1);
    }
    whole.WriteText(text);
    for (char c : text) oneByOne.WriteText(std::string(1, c));

    ASSERT_EQ(DumpScreen(whole.screen()), DumpScreen(oneByOne.screen()));
    ASSERT_EQ(whole.screen().row, oneByOne.screen().row);
    ASSERT_EQ(whole.screen().column, oneByOne.screen().column);
    ASSERT_EQ(wholeHost.atBells, oneByOneHost.atBells);
  }
}

// Short runs go through the cells in blocks and a last block that overlaps the one
// before: a code at any place in a run of any length up to a few blocks, from a column
// where the row's end cuts the run or does not, must stop the run exactly there.
TEST(ConsoleWriting, ACodeAnywhereInAShortRunStopsItWhereItStands) {
  // Cursor left makes the following text overwrite a cell, so running past it changes the screen.
  // The glyph has to be written in its own cell, and the tab puts in blanks.
  const char codes[] = {'\x1D', '\x01', '\t'};  // cursor left, a glyph, a tab
  // From column 60 a row has 21 cells left, so runs longer than that are cut by its end; from
  // columns 1 and 30 even 40 characters fit.
  for (const int column : {1, 30, 60}) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const char code : codes) {
          std::string text;
          for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
          // When `at` equals the length no code is put in, which covers the unbroken run as well.
          if (at < length) text[at] = code;
          SCOPED_TRACE("column " + std::to_string(column) + ", length " + std::to_string(length) +
                       ", code at " + std::to_string(at));
          BellScreens wholeHost, oneByOneHost;
          Console whole(wholeHost), oneByOne(oneByOneHost);
          for (Console* console : {&whole, &oneByOne}) {
            console->WriteText(std::string(kScrollRows * kColumns, '.'));
            console->MoveTo(5, column);
            console->SetColour(14, 1);
          }
          whole.WriteText(text);
          // One character per call gives no run to handle in blocks, so this console serves as the
          // model for the other.
          for (char c : text) oneByOne.WriteText(std::string(1, c));
          ASSERT_EQ(DumpScreen(whole.screen()), DumpScreen(oneByOne.screen()));
          ASSERT_EQ(whole.screen().column, oneByOne.screen().column);
        }
      }
    }
  }
}

}  // namespace
}  // namespace updater
