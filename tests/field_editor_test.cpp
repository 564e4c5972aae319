/*
 * Drives a one-line field editor with queued keys and checks the text, the key that ended the
 * edit, the text position, the cursor and the screen row. Edit queues the keys, places the text
 * position and makes one call; RunCases does so on a fresh host and console for each row of a
 * table. Cells count from 1 at the field's left column, so in the field at columns 5 to 14 cell n
 * is column 4 + n. A key list must finish with a key that ends the edit. The host records the
 * screen at each wait, so tests can also look at the cursor between keys.
 */
#include "field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "keys.h"
#include "scripted_host.h"

namespace updater {
namespace {

constexpr int kRow = 14;
constexpr char kMark = '#';
// Must differ from the field's colour, or a cell drawn in the wrong colour would not show.
constexpr std::uint8_t kMarkAttribute = Attribute(kLightGrey, kBlack);
constexpr std::uint8_t kFieldAttribute = Attribute(kBlack, kLightGrey);  // as the prompts select it

constexpr KeyCode kTab = key::kTab;
constexpr KeyCode kEnter = key::kEnter;
constexpr KeyCode kEsc = key::kEsc;
constexpr KeyCode kBs = key::kBackspace;
constexpr KeyCode kHome = key::kHome;
constexpr KeyCode kEnd = key::kEnd;
constexpr KeyCode kArrowLeft = key::kLeft;
constexpr KeyCode kArrowRight = key::kRight;
constexpr KeyCode kUp = key::kUp;
constexpr KeyCode kDown = key::kDown;
constexpr KeyCode kIns = key::kInsert;
constexpr KeyCode kDel = key::kDelete;
constexpr KeyCode kWordLeft = key::kCtrlLeft;
constexpr KeyCode kWordRight = key::kCtrlRight;
// Keys that give no character are negated scan codes, which keeps them apart from character codes
// such as 'x' or 255.
constexpr KeyCode kF1 = -scan::kF1;
constexpr KeyCode kPageUp = -scan::kPageUp;
constexpr KeyCode kPageDown = -scan::kPageDown;
constexpr KeyCode kAltQ = -scan::kAltQ;

// The first number is the top scan line of the cursor and the second the bottom one. This shape is
// the one a fresh colour console starts with; the editor itself sets only the two below, when
// Insert is pressed.
constexpr CursorShape kLine{7, 7};
constexpr CursorShape kBlock{0, 7};
constexpr CursorShape kTwoLines{6, 7};

std::string Padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// Fills the field's row with marks in another colour, so that any cell the editor
// writes outside its field shows, then selects the field's colour.
void PrepareRow(Console& console, std::uint8_t fieldAttribute = kFieldAttribute) {
  // The low four bits of an attribute are the foreground and the high ones the background, which
  // SetColour takes separately.
  console.SetColour(kMarkAttribute & 0x0F, kMarkAttribute >> 4);
  console.MoveTo(kRow, 1);
  console.WriteText(std::string(kColumns, kMark));
  console.SetColour(fieldAttribute & 0x0F, fieldAttribute >> 4);
}

// Columns count from 1 and both ends are included. The cast to char lets codes above 127 compare
// equal to literals such as "\xFE".
std::string RowText(const ScreenState& screen, int row, int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(screen.At(row, c).character));
  return text;
}

std::string RowText(const Console& console, int row, int from, int to) {
  return RowText(console.screen(), row, from, to);
}

struct Outcome {
  std::string text;
  KeyCode key = 0;
  int column = 0;  // of the text position after the edit
  bool cursorVisible = false;
  CursorShape shape;
};

// Places the text position at `startColumn` of the field's row, queues `keys` and
// runs one edit. Every wait must show the cursor on the field's row.
Outcome Edit(ScriptedHost& host, Console& console, std::string text, int left, int right,
             int startColumn, const std::vector<KeyCode>& keys) {
  for (KeyCode k : keys) host.Key(k);
  // A host may serve several edits, so only the waits added by this one are checked.
  const std::size_t waitsBefore = host.waits().size();
  console.MoveTo(kRow, startColumn);
  Outcome out;
  // The editor changes the text in place. Since Edit holds its own copy, the caller's table row
  // stays as it was and the result comes back in the Outcome.
  out.key = FieldEditor(console, text, left, right);
  out.text = text;
  out.column = console.screen().column;
  out.cursorVisible = console.screen().cursorVisible;
  out.shape = console.screen().cursorShape;
  for (std::size_t i = waitsBefore; i < host.waits().size(); ++i) {
    EXPECT_TRUE(host.waits()[i].screen.cursorVisible) << "wait " << i;
    EXPECT_EQ(host.waits()[i].screen.row, kRow) << "wait " << i;
  }
  return out;
}

// The field of the table: columns 5 to 14, ten cells.
constexpr int kFieldLeft = 5;
constexpr int kFieldRight = 14;
// 14 - 5 + 1 = 10 cells; the texts in the tables are chosen for this width, "abcdefghij" being
// exactly full.
constexpr int kFieldWidth = kFieldRight - kFieldLeft + 1;

struct Case {
  const char* name;
  std::string text;
  int startCell;
  std::vector<KeyCode> keys;
  std::string wantText;
  KeyCode wantKey;
  int wantCell;  // cell of the text position after the edit; 0 is the column left of the field
  // These defaults suit an edit that ends inside the field without Insert having been pressed;
  // other rows give both values.
  bool wantVisible = true;
  CursorShape wantShape = kLine;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and console for each case, so that a cursor shape left by an Insert key cannot
    // reach the next one.
    ScriptedHost host;
    Console console(host);
    PrepareRow(console);
    // Turns the cell into a screen column: cell 1 gives 5 and cell 10 gives 14.
    const Outcome out =
        Edit(host, console, c.text, kFieldLeft, kFieldRight, kFieldLeft + c.startCell - 1, c.keys);
    EXPECT_EQ(out.text, c.wantText);
    EXPECT_EQ(out.key, c.wantKey);
    EXPECT_EQ(out.column, kFieldLeft + c.wantCell - 1);
    EXPECT_EQ(out.cursorVisible, c.wantVisible);
    EXPECT_EQ(out.shape, c.wantShape);
    // Keys still queued would mean that the editor returned too early, even if text and key
    // happened to match.
    EXPECT_EQ(host.pendingKeys(), 0u) << "the edit ended before its last key";
    // The field shows exactly the buffer; the cells around it are untouched.
    EXPECT_EQ(RowText(console, kRow, kFieldLeft, kFieldRight), Padded(c.wantText, kFieldWidth));
    EXPECT_EQ(RowText(console, kRow, 1, kFieldLeft - 1), std::string(kFieldLeft - 1, kMark));
    EXPECT_EQ(RowText(console, kRow, kFieldRight + 1, kColumns),
              std::string(kColumns - kFieldRight, kMark));
  }
}

// End goes to the cell after the last non-blank, so "abc def" with 7 characters gives cell 8, but
// never beyond the last cell: a full field gives 10, not 11. An arrow that would leave the field
// ends the edit instead, with the position unmoved. From cell 8 two Rights reach cell 10 and the
// third is returned.
TEST(FieldEditor, MovesToTheEndsAndByCell) {
  RunCases({
      {"End after 'abc def'", "abc def", 1, {kEnd, kEnter}, "abc def", kEnter, 8},
      {"Home", "abc def", 6, {kHome, kEnter}, "abc def", kEnter, 1},
      {"End on an all-blank field", "", 5, {kEnd, kEnter}, "", kEnter, 1},
      {"End on a full field", "abcdefghij", 1, {kEnd, kEnter}, "abcdefghij", kEnter, 10},
      {"End on a blank-only text", "     ", 3, {kEnd, kEnter}, "", kEnter, 1},
      {"Left and Right inside",
       "abc",
       5,
       {kArrowLeft, kArrowLeft, kArrowRight, kEnter},
       "abc",
       kEnter,
       4},
      {"Right into cell W", "abc", 9, {kArrowRight, kEnter}, "abc", kEnter, 10},
      {"Left in cell 1 ends", "abc", 1, {kArrowLeft}, "abc", kArrowLeft, 1},
      {"Right in cell W ends", "abc", 10, {kArrowRight}, "abc", kArrowRight, 10},
      {"Right moved out after moves",
       "abc",
       8,
       {kArrowRight, kArrowRight, kArrowRight},
       "abc",
       kArrowRight,
       10},
  });
}

// A word starts at a non-blank that follows a blank. Ctrl+Left stays put in cells 1 and 2, and it
// passes over a word starting in cell 2: in " abc" from cell 4 it lands in cell 1. Ctrl+Right ends
// the edit when only blanks follow the last word, as in "abc def" from cell 6, but stays put
// without ending when the word fills the field to its last cell.
TEST(FieldEditor, MovesByWord) {
  RunCases({
      {"word left from e", "abc def", 6, {kWordLeft, kEnter}, "abc def", kEnter, 5},
      {"word left from d", "abc def", 5, {kWordLeft, kEnter}, "abc def", kEnter, 1},
      {"word left from cell 2", "abc def", 2, {kWordLeft, kEnter}, "abc def", kEnter, 2},
      {"word left from cell 1", "abc def", 1, {kWordLeft, kEnter}, "abc def", kEnter, 1},
      {"word left from a blank", "abc def", 9, {kWordLeft, kEnter}, "abc def", kEnter, 5},
      {"word left inside a word", "ab cdef", 7, {kWordLeft, kEnter}, "ab cdef", kEnter, 4},
      {"word left twice", "ab cd ef", 8, {kWordLeft, kWordLeft, kEnter}, "ab cd ef", kEnter, 4},
      {"word in cell 2 never found", " abc", 4, {kWordLeft, kEnter}, " abc", kEnter, 1},
      {"word right from cell 1", "abc def", 1, {kWordRight, kEnter}, "abc def", kEnter, 5},
      {"word right from blanks", "  ab", 1, {kWordRight, kEnter}, "  ab", kEnter, 3},
      {"word right to cell 2", " abc", 1, {kWordRight, kEnter}, " abc", kEnter, 2},
      {"word right past trailing blanks ends",
       "abc def",
       6,
       {kWordRight},
       "abc def",
       kWordRight,
       6},
      {"word right in a full field",
       "abcdefghij",
       3,
       {kWordRight, kEnter},
       "abcdefghij",
       kEnter,
       3},
      {"word right to a word in cell W",
       "abcdefgh j",
       2,
       {kWordRight, kEnter},
       "abcdefgh j",
       kEnter,
       10},
  });
}

// A character typed into the last cell is stored, moves the position to cell 11 just outside the
// field, hides the cursor and ends the edit with that character as the key. Inserting shifts the
// rest right and loses what falls off: 'X' in cell 3 of "abcdefghij" gives "abXcdefghi". A second
// Insert returns to overwriting, so X, Insert, Y on "abc" goes through "Xabc" to "XYbc".
TEST(FieldEditor, TypesInOverwriteAndInsertMode) {
  RunCases({
      {"overwrite", "abc", 2, {'Z', kEnter}, "aZc", kEnter, 3},
      {"overwrite into cell W ends with the key", "abc", 10, {'x'}, "abc      x", 'x', 11, false},
      {"overwrite runs out of the field", "", 8, {'x', 'y', 'z'}, "       xyz", 'z', 11, false},
      {"leading blanks typed come back", "", 1, {' ', ' ', 'x', kEnter}, "  x", kEnter, 4},
      {"top of the printable range", "", 1, {254, kEnter}, "\xFE", kEnter, 2},
      {"insert", "abc", 2, {kIns, 'Z', kEnter}, "aZbc", kEnter, 3, true, kBlock},
      {"insert in a full field drops the last",
       "abcdefghij",
       3,
       {kIns, 'X', kEnter},
       "abXcdefghi",
       kEnter,
       4,
       true,
       kBlock},
      {"insert into cell W ends with the key",
       "abcdefghi",
       10,
       {kIns, 'x'},
       "abcdefghix",
       'x',
       11,
       false,
       kBlock},
      {"insert then overwrite again",
       "abc",
       1,
       {kIns, 'X', kIns, 'Y', kEnter},
       "XYbc",
       kEnter,
       3,
       true,
       kTwoLines},
  });
}

// Backspace in overwrite mode blanks the cell to the left, while in insert mode it closes the gap:
// from cell 4 of "abcdef" the results are "ab def" and "abdef". In cell 1 it ends the edit with
// the position one column left of the field and the cursor hidden. Delete closes the gap in both
// modes and leaves the position where it is.
TEST(FieldEditor, BackspaceAndDelete) {
  RunCases({
      {"backspace in cell 1 ends", "abc", 1, {kBs}, "abc", kBs, 0, false},
      {"backspace overwrite", "abcdef", 4, {kBs, kEnter}, "ab def", kEnter, 3},
      {"backspace insert", "abcdef", 4, {kIns, kBs, kEnter}, "abdef", kEnter, 3, true, kBlock},
      {"backspace insert in a full field",
       "abcdefghij",
       2,
       {kIns, kBs, kEnter},
       "bcdefghij",
       kEnter,
       1,
       true,
       kBlock},
      {"backspace back out of the field", "abc", 3, {kBs, kBs, kBs}, "  c", kBs, 0, false},
      {"delete in cell 1", "abc", 1, {kDel, kEnter}, "bc", kEnter, 1},
      {"delete in insert mode", "abc", 2, {kIns, kDel, kEnter}, "ac", kEnter, 2, true, kBlock},
      {"delete in a full field", "abcdefghij", 10, {kDel, kEnter}, "abcdefghi", kEnter, 10},
      {"delete pulls blanks", "ab  cd", 3, {kDel, kDel, kEnter}, "abcd", kEnter, 3},
  });
}

// Codes 31 and 255 lie just outside the range that is typed as text, 32 to 254, so they come back
// as keys. Changes made before the ending key are kept, as the last row shows.
TEST(FieldEditor, EndsAtOnceOnOtherKeys) {
  RunCases({
      {"Enter", "abc", 2, {kEnter}, "abc", kEnter, 2},
      {"Esc", "abc", 2, {kEsc}, "abc", kEsc, 2},
      {"Tab", "abc", 2, {kTab}, "abc", kTab, 2},
      {"Up", "abc", 2, {kUp}, "abc", kUp, 2},
      {"Down", "abc", 2, {kDown}, "abc", kDown, 2},
      {"F1", "abc", 2, {kF1}, "abc", kF1, 2},
      {"Page Up", "abc", 2, {kPageUp}, "abc", kPageUp, 2},
      {"Page Down", "abc", 2, {kPageDown}, "abc", kPageDown, 2},
      {"Alt+Q", "abc", 2, {kAltQ}, "abc", kAltQ, 2},
      {"Ctrl+A", "abc", 2, {1}, "abc", 1, 2},
      {"code 255", "abc", 2, {255}, "abc", 255, 2},
      {"code 31", "abc", 2, {31}, "abc", 31, 2},
      {"after edits", "abc", 1, {'X', kIns, kTab}, "Xbc", kTab, 2, true, kBlock},
  });
}

// Cutting comes before trimming: "abcdefghi XYZ" is first cut to "abcdefghi " and then loses its
// blank. The text is changed this way even if no edit was made, and Esc does not bring the old one
// back.
TEST(FieldEditor, TakesTheTextCutToTheFieldAndRightTrimmed) {
  RunCases({
      {"longer than the field", "abcdefghijKLM", 1, {kEnter}, "abcdefghij", kEnter, 1},
      {"longer, cut at a blank", "abcdefghi XYZ", 1, {kEnter}, "abcdefghi", kEnter, 1},
      {"trailing blanks", "ab   ", 1, {kEnter}, "ab", kEnter, 1},
      {"leading and inner blanks kept", "  a  b  ", 1, {kEsc}, "  a  b", kEsc, 1},
      {"only blanks", "   ", 1, {kEnter}, "", kEnter, 1},
  });
}

TEST(FieldEditor, StartsOnTheCellUnderTheTextPosition) {
  struct StartCase {
    const char* name;
    int left;
    int right;
    int column;  // 81 is past the end of the row
    int wantCell;
  };
  // A position beside the field is moved to its nearest cell, so column 80 gives the last one, 72
  // - 5 + 1 = 68. Column 81 is the exception and gives cell 1, even for a field that reaches the
  // right edge.
  const StartCase cases[] = {
      {"left of the field", 5, 72, 3, 1},
      {"on the first column", 5, 72, 5, 1},
      {"inside", 5, 72, 10, 6},
      {"right of the field", 5, 72, 80, 68},
      {"past the end of the row", 5, 72, 81, 1},
      {"field at the right edge", 71, 80, 81, 1},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    Console console(host);
    host.Key(kEnter);
    // Column 81 is reached by writing a character in column 80, not by a move. The assertion below
    // makes sure that the case really starts there.
    console.MoveTo(kRow, c.column == 81 ? 80 : c.column);
    if (c.column == 81) console.WriteText("#");
    ASSERT_EQ(console.screen().column, c.column);
    std::string text = "text";
    EXPECT_EQ(FieldEditor(console, text, c.left, c.right), kEnter);
    ASSERT_EQ(host.waits().size(), 1u);
    EXPECT_EQ(host.waits()[0].screen.column, c.left + c.wantCell - 1);
    EXPECT_EQ(RowText(console, kRow, c.left, c.left + 3), "text");
  }
}

TEST(FieldEditor, DrawsInTheCurrentColourAndNeverSetsOne) {
  constexpr std::uint8_t kYellowOnRed = Attribute(kYellow, kRed);
  ScriptedHost host;
  Console console(host);
  PrepareRow(console, kYellowOnRed);
  // Step by step: 'x' gives "xbc def", the inserted 'y' "xybc def", Delete "xyc def"; End goes to
  // cell 8, and Backspace in insert mode leaves "xyc de". So typing, shifting and blanking are all
  // drawn before the colours are checked.
  const Outcome out = Edit(host, console, "abc def", kFieldLeft, kFieldRight, kFieldLeft,
                           {'x', kIns, 'y', kDel, kEnd, kBs, kEnter});
  EXPECT_EQ(out.text, "xyc de");
  EXPECT_EQ(console.CurrentAttribute(), kYellowOnRed);
  for (int c = 1; c <= kColumns; ++c) {
    SCOPED_TRACE(c);
    const bool inField = c >= kFieldLeft && c <= kFieldRight;
    EXPECT_EQ(console.screen().At(kRow, c).attribute, inField ? kYellowOnRed : kMarkAttribute);
  }
}

TEST(FieldEditor, InsertKeySetsTheCursorShapeFromTheBottomLine) {
  struct DisplayCase {
    const char* name;
    bool monochrome;
    CursorShape atStart;
    CursorShape insert;
    CursorShape overwrite;
  };
  const DisplayCase cases[] = {
      {"colour", false, {7, 7}, {0, 7}, {6, 7}},
      {"monochrome", true, {12, 12}, {0, 12}, {11, 12}},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    host.monochrome = c.monochrome;
    Console console(host);
    const Outcome out =
        Edit(host, console, "abc", kFieldLeft, kFieldRight, kFieldLeft, {kIns, kIns, kIns, kEnter});
    EXPECT_EQ(out.shape, c.insert);
    // There is one wait before each of the four keys, so wait n shows the shape after n presses of
    // Insert.
    ASSERT_EQ(host.waits().size(), 4u);
    EXPECT_EQ(host.waits()[0].screen.cursorShape, c.atStart);
    EXPECT_EQ(host.waits()[1].screen.cursorShape, c.insert);
    EXPECT_EQ(host.waits()[2].screen.cursorShape, c.overwrite);
    EXPECT_EQ(host.waits()[3].screen.cursorShape, c.insert);
  }
}

TEST(FieldEditor, NextEditKeepsTheShapeButStartsInOverwriteMode) {
  ScriptedHost host;
  Console console(host);
  Edit(host, console, "", kFieldLeft, kFieldRight, kFieldLeft, {kIns, kEnter});
  // Index of the second edit's first wait, taken before that edit adds its own.
  const std::size_t firstWait = host.waits().size();
  const Outcome out =
      Edit(host, console, "abc", kFieldLeft, kFieldRight, kFieldLeft, {'X', kEnter});
  // The block cursor remains from the first edit, yet 'X' replaces the 'a'. Had insert mode lasted
  // as well, the text would be "Xabc".
  EXPECT_EQ(host.waits()[firstWait].screen.cursorShape, kBlock);
  EXPECT_EQ(out.shape, kBlock);
  EXPECT_EQ(out.text, "Xbc");
}

TEST(FieldEditor, EntryAndExitLeaveTheCursorShapeAlone) {
  // Matches none of the shapes the editor sets, so any change on entry or exit would show.
  constexpr CursorShape kOdd{3, 5};
  ScriptedHost host;
  Console console(host);
  PrepareRow(console);
  console.SetCursorShape(kOdd.start, kOdd.end);
  const Outcome out = Edit(host, console, "abc", kFieldLeft, kFieldRight, kFieldLeft + 2, {kEnter});
  ASSERT_EQ(host.waits().size(), 1u);
  const ScreenState& atWait = host.waits()[0].screen;
  EXPECT_EQ(atWait.cursorShape, kOdd);
  EXPECT_EQ(out.shape, kOdd);
  EXPECT_EQ(atWait.column, kFieldLeft + 2);
  EXPECT_EQ(RowText(atWait, kRow, kFieldLeft, kFieldRight), Padded("abc", kFieldWidth));
}

TEST(FieldEditor, EachWaitShowsTheCursorOnTheEditPosition) {
  ScriptedHost host;
  Console console(host);
  Edit(host, console, "abc def", kFieldLeft, kFieldRight, kFieldLeft,
       {kWordRight, kEnd, 'x', kWordLeft, kDel, kHome, kArrowRight, kEnter});
  // Start 1; Ctrl+Right 5; End 8; typing 'x' 9; Ctrl+Left back to 5; Delete stays at 5; Home 1;
  // Right 2. Enter is read at the last wait and adds none.
  const std::vector<int> wantCells = {1, 5, 8, 9, 5, 5, 1, 2};
  ASSERT_EQ(host.waits().size(), wantCells.size());
  for (std::size_t i = 0; i < wantCells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host.waits()[i].screen.column, kFieldLeft + wantCells[i] - 1);
  }
}

// Keeps every screen the console presents, not only those it waited on.
class RecordingHost : public ScriptedHost {
 public:
  // Keeps a copy before passing the call on, so screens shown briefly between two waits are caught
  // too.
  void Present(const ScreenState& screen, Urgency urgency) override {
    presented.push_back(screen);
    ScriptedHost::Present(screen, urgency);
  }
  std::vector<ScreenState> presented;
};

TEST(FieldEditor, HidesTheCursorWhileItRewritesCells) {
  struct HideCase {
    const char* name;
    std::string text;
    int startCell;
    std::vector<KeyCode> keys;
  };
  const HideCase cases[] = {
      {"overwrite typing", "abc", 2, {'x', kEnter}},
      {"insert typing", "abc", 2, {kIns, 'x', kEnter}},
      {"delete", "abc", 2, {kDel, kEnter}},
      {"backspace in overwrite mode", "abc", 3, {kBs, kEnter}},
      {"backspace in insert mode", "abc", 3, {kIns, kBs, kEnter}},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    Console console(host);
    PrepareRow(console);
    Edit(host, console, c.text, kFieldLeft, kFieldRight, kFieldLeft + c.startCell - 1, c.keys);
    // Count only what the keys rewrote, from the first time the cursor was shown.
    std::size_t firstShown = 0;
    // Skips the marks and the first drawing of the field, which come before any key.
    while (firstShown < host.presented.size() && !host.presented[firstShown].cursorVisible) {
      ++firstShown;
    }
    int rewrites = 0;
    for (std::size_t i = firstShown + 1; i < host.presented.size(); ++i) {
      const ScreenState& before = host.presented[i - 1];
      const ScreenState& after = host.presented[i];
      // Presents that leave the field's characters alone, such as those that only move or show the
      // cursor, do not count as rewrites.
      if (RowText(before, kRow, kFieldLeft, kFieldRight) ==
          RowText(after, kRow, kFieldLeft, kFieldRight)) {
        continue;
      }
      ++rewrites;
      EXPECT_FALSE(after.cursorVisible) << "present " << i;
    }
    // Without this the case would pass if no rewrite had been seen at all.
    EXPECT_GT(rewrites, 0);
  }
}

TEST(FieldEditor, OutsideTheScreenOrWithoutCells) {
  struct EdgeCase {
    const char* name;
    int left;
    int right;
    int startColumn;
    std::vector<KeyCode> keys;
    std::string wantText;
    KeyCode wantKey;
    int wantColumn;
    std::string wantRow;  // the whole row afterwards
  };
  // A full row of marks; substr(4) leaves 76 of them, the part of the row outside a field of four
  // cells.
  const std::string marks(kColumns, kMark);
  // With the right column before the left there is no cell, so the first key comes back, even a
  // character, and "keep" stays unchanged. Fields that stick out are cut to the screen: columns 77
  // to 90 become 77 to 80, so End lands on 'p', 'x' replaces it and the position ends at 81.
  // Backspace out of a field at column 1 leaves the position at 1, since no column lies to its
  // left.
  const EdgeCase cases[] = {
      {"no cell: Enter comes back", 73, 72, 73, {kEnter}, "keep", kEnter, 73, marks},
      {"no cell: Esc comes back", 73, 72, 73, {kEsc}, "keep", kEsc, 73, marks},
      {"no cell: a character comes back", 73, 72, 73, {'a'}, "keep", 'a', 73, marks},
      {"field at column 1: backspace stays on the row",
       1,
       4,
       1,
       {kBs},
       "keep",
       kBs,
       1,
       "keep" + marks.substr(4)},
      {"field from column -3 is cut to column 1",
       -3,
       4,
       1,
       {'A', kEnter},
       "Aeep",
       kEnter,
       2,
       "Aeep" + marks.substr(4)},
      {"field past column 80 is cut to column 80",
       77,
       90,
       77,
       {kEnd, 'x'},
       "keex",
       'x',
       81,
       marks.substr(4) + "keex"},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    Console console(host);
    PrepareRow(console);
    const Outcome out = Edit(host, console, "keep", c.left, c.right, c.startColumn, c.keys);
    EXPECT_EQ(out.text, c.wantText);
    EXPECT_EQ(out.key, c.wantKey);
    EXPECT_EQ(out.column, c.wantColumn);
    EXPECT_EQ(console.screen().row, kRow);
    EXPECT_EQ(RowText(console, kRow, 1, kColumns), c.wantRow);
    // The row below must stay blank: a character drawn in column 80 may not wrap or scroll.
    EXPECT_EQ(RowText(console, kRow + 1, 1, kColumns), std::string(kColumns, ' '));
  }
}

TEST(FieldEditor, ControlCodesInTheTextAreShownBlankAndKept) {
  ScriptedHost host;
  Console console(host);
  // Text on another row shows whether the form feed was carried out as a screen command rather
  // than drawn as a blank.
  console.MoveTo(1, 1);
  console.WriteText("top");
  PrepareRow(console);
  const std::string text = "a\fb\nc\td\a";
  const Outcome out = Edit(host, console, text, kFieldLeft, kFieldRight, kFieldLeft, {kEnter});
  // All eight characters come back. The final bell code is not a blank, so trimming stops at it
  // although the screen shows a blank there.
  EXPECT_EQ(out.text, text);
  EXPECT_EQ(RowText(console, kRow, kFieldLeft, kFieldRight), Padded("a b c d ", kFieldWidth));
  EXPECT_EQ(RowText(console, 1, 1, 3), "top");
  EXPECT_EQ(host.bells(), 0);
}

}  // namespace
}  // namespace updater
