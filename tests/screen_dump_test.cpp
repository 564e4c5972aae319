/*
 * Pins down the text form in which whole console screens are compared: the dump with its rows,
 * attribute legend and cursor line, the helpers that read single rows and cells, and the golden
 * match that compares a dump with a stored file. One small picture feeds most tests, so its
 * expected dump and the mismatch positions depend on the same few cells. The golden tests steer
 * the match through the UPDATE_GOLDEN environment variable, which belongs to the whole process, so
 * each sets it just before the call it should affect and the fixture puts it back.
 */
#include "screen_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files_and_processes.h"
#include "golden.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::kBlinkBit;

// getline drops each newline and yields no extra element for a final one, so a full dump counts
// 27: 25 rows, the legend and the cursor line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A screen with a few marked cells: everything else is the blank light grey on black.
ScreenState SmallPicture() {
  ScreenState screen;
  screen.At(1, 1) = {'A', Attribute(kWhite, kBlue)};
  screen.At(1, 2) = {0xB0, Attribute(kBlack, kLightGrey)};
  screen.At(2, 80) = {0xDA, Attribute(kYellow, kBlue)};
  // Repeats the glyph of (1, 2) with the attribute of (1, 1), so glyph and letter are shown to be
  // independent and a known attribute must reuse its letter.
  screen.At(3, 5) = {0xB0, Attribute(kWhite, kBlue)};
  screen.At(25, 80) = {0x01, Attribute(kWhite, kBlack)};
  screen.row = 25;
  // One past the last cell, a position the cursor can hold; the dump has to print 81 and not clip
  // it to 80.
  screen.column = 81;
  screen.cursorVisible = true;
  screen.cursorShape = {0, 12};
  return screen;
}

TEST(DumpScreen, RowsShowGlyphsAndAttributeLettersInOrderOfFirstAppearance) {
  const std::vector<std::string> lines = Lines(DumpScreen(SmallPicture()));
  ASSERT_EQ(lines.size(), 27u);
  const std::string blanks78(78, ' ');
  // "ABC" covers the first three columns and 77 more C's fill the row to 80. C is the blank
  // attribute, third because two marked cells come before the first blank.
  EXPECT_EQ(lines[0], "01|A\u2591" + blanks78 + "|ABC" + std::string(77, 'C'));
  EXPECT_EQ(lines[1], "02|" + std::string(79, ' ') + "\u250C|" + std::string(79, 'C') + "D");
  EXPECT_EQ(lines[2], "03|" + std::string(4, ' ') + "\u2591" + std::string(75, ' ') + "|CCCCA" +
                          std::string(75, 'C'));
  EXPECT_EQ(lines[3], "04|" + std::string(80, ' ') + "|" + std::string(80, 'C'));
  EXPECT_EQ(lines[24], "25|" + std::string(79, ' ') + "\u263A|" + std::string(79, 'C') + "E");
  // The hex byte has the background in its high digit and the foreground in its low one: 1F is
  // blue 1 under white F.
  EXPECT_EQ(lines[25],
            "attributes: A=1F white on blue, B=70 black on light grey, C=07 light grey on black, "
            "D=1E yellow on blue, E=0F white on black");
  EXPECT_EQ(lines[26], "cursor: row 25 column 81 visible shape 0-12");
}

TEST(DumpScreen, RowNumbersHaveTwoDigits) {
  const std::vector<std::string> lines = Lines(DumpScreen(ScreenState{}));
  ASSERT_EQ(lines.size(), 27u);
  for (int row = 1; row <= kRows; ++row) {
    const std::string number = testing::Concat({row < 10 ? "0" : "", std::to_string(row)});
    EXPECT_EQ(lines[row - 1].substr(0, 3), number + "|") << row;
  }
  EXPECT_EQ(lines[25], "attributes: A=07 light grey on black");
  EXPECT_EQ(lines[26], "cursor: row 1 column 1 hidden shape 7-7");
}

TEST(DumpScreen, ControlCodesShowAsTheirGlyphsNeverAsRawBytes) {
  ScreenState screen;
  // Built from a character list because a string made from a literal would end at the leading NUL.
  const std::string codes = {'\0', '\a', '\t', '\n', '\r', '\x1B', '\x7F'};
  for (std::size_t k = 0; k < codes.size(); ++k) {
    screen.At(1, static_cast<int>(k) + 1).character = static_cast<std::uint8_t>(codes[k]);
  }
  const std::string first = Lines(DumpScreen(screen))[0];
  // The lengths are in bytes: 3 for "01|", then 1 for the space that stands for NUL and 3 for each
  // of the six UTF-8 glyphs, 19 in all.
  EXPECT_EQ(first.substr(0, 3 + 19), "01| \u2022\u25CB\u25D9\u266A\u2190\u2302");
}

TEST(DumpScreen, EveryAttributeGetsALetterOfItsOwn) {
  ScreenState screen;
  // The cells left alone hold 07, which k = 7 also gives, so the screen has exactly 256 different
  // attributes.
  for (int k = 0; k < 256; ++k) {
    screen.cells[static_cast<std::size_t>(k)].attribute = static_cast<std::uint8_t>(k);
  }
  const std::vector<std::string> lines = Lines(DumpScreen(screen));
  ASSERT_EQ(lines.size(), 27u);
  std::set<std::string> letters;
  std::size_t entries = 0;
  std::istringstream legend(lines[25].substr(std::string("attributes: ").size()));
  // Splitting at commas also checks the letters: a comma used as one would raise the entry count
  // above 256.
  for (std::string entry; std::getline(legend, entry, ',');) {
    if (entry.front() == ' ') entry.erase(0, 1);
    letters.insert(entry.substr(0, entry.find('=')));
    ++entries;
  }
  EXPECT_EQ(entries, 256u);
  EXPECT_EQ(letters.size(), 256u);
  // Attribute 3E is the 63rd value set, and its letter already lies outside ASCII, so a letter may
  // take more than one byte.
  EXPECT_NE(lines[25].find(", Ā=3E yellow on cyan, "), std::string::npos);
  EXPECT_NE(lines[25].find("=9F white on blue blinking"), std::string::npos);
}

TEST(AttributeName, NamesForegroundAndTheBackgroundThatShows) {
  struct Case {
    std::uint8_t attribute;
    const char* name;
  };
  // The top bit means blinking and is no part of the background: cyan on red is 43, and with bit
  // 80 it becomes C3, still named "on red".
  const Case cases[] = {{Attribute(kWhite, kBlue), "1F white on blue"},
                        {Attribute(kBlack, kLightGrey), "70 black on light grey"},
                        {Attribute(kLightGrey, kBlack), "07 light grey on black"},
                        {Attribute(kYellow, kBlue), "1E yellow on blue"},
                        {Attribute(kWhite, kBlack), "0F white on black"},
                        {Attribute(kDarkGrey, kBrown), "68 dark grey on brown"},
                        {Attribute(kLightMagenta, kMagenta), "5D light magenta on magenta"},
                        {Attribute(kLightGreen, kGreen), "2A light green on green"},
                        {Attribute(kLightCyan, kCyan), "3B light cyan on cyan"},
                        {Attribute(kLightRed, kRed), "4C light red on red"},
                        {Attribute(kLightBlue, kBlack), "09 light blue on black"},
                        {Attribute(kCyan, kRed) | kBlinkBit, "C3 cyan on red blinking"}};
  for (const auto& c : cases) EXPECT_EQ(AttributeName(c.attribute), c.name);
}

TEST(ScreenCells, RowTextCellsTextAndAttributeAtClipToTheScreen) {
  const ScreenState screen = SmallPicture();
  // These helpers return the raw character byte of each cell, B0 here, where the dump shows a
  // UTF-8 glyph.
  EXPECT_EQ(RowText(screen, 1), "A\xB0" + std::string(78, ' '));
  EXPECT_EQ(RowText(screen, 0), "");
  EXPECT_EQ(RowText(screen, 26), "");
  EXPECT_EQ(CellsText(screen, 2, 78, 80), "  \xDA");
  EXPECT_EQ(CellsText(screen, 2, 79, 200), " \xDA");
  // Columns -3 to 2 are cut to 1 to 2; a range whose end lies before its start gives an empty
  // string.
  EXPECT_EQ(CellsText(screen, 1, -3, 2), "A\xB0");
  EXPECT_EQ(CellsText(screen, 1, 5, 4), "");
  EXPECT_EQ(AttributeAt(screen, 1, 2), Attribute(kBlack, kLightGrey));
  EXPECT_EQ(AttributeAt(screen, 25, 80), Attribute(kWhite, kBlack));
  // Outside the screen there is no cell to read, and 0xFF is returned instead.
  EXPECT_EQ(AttributeAt(screen, 25, 81), 0xFF);
  EXPECT_EQ(AttributeAt(screen, 0, 1), 0xFF);
}

// Runs with UPDATE_GOLDEN as the test wants it and restores the caller's setting.
class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before unsetenv, which may invalidate the pointer getenv returned.
    if (const char* value = std::getenv("UPDATE_GOLDEN")) saved_ = value;
    unsetenv("UPDATE_GOLDEN");
  }
  void TearDown() override {
    // The optional keeps "not set" apart from "set but empty", so both are restored as they were.
    if (saved_) {
      setenv("UPDATE_GOLDEN", saved_->c_str(), 1);
    } else {
      unsetenv("UPDATE_GOLDEN");
    }
  }

  testing::TempDir dir;
  std::optional<std::string> saved_;
};

TEST_F(GoldenTest, UpdateWritesTheDumpCreatingDirectoriesThenTheSameScreenMatches) {
  const std::string path = (dir / "new/sub/screen.txt").string();
  setenv("UPDATE_GOLDEN", "1", 1);
  EXPECT_TRUE(MatchesGolden(SmallPicture(), path));
  EXPECT_EQ(testing::ReadFile(path), DumpScreen(SmallPicture()));
  // Still set, the variable would make the second call write the file again and the comparison
  // would go untested.
  unsetenv("UPDATE_GOLDEN");
  EXPECT_TRUE(MatchesGolden(SmallPicture(), path));
}

TEST_F(GoldenTest, AMissingFileFailsAndShowsTheActualScreen) {
  const std::string path = (dir / "missing.txt").string();
  const ::testing::AssertionResult result = MatchesGolden(SmallPicture(), path);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("UPDATE_GOLDEN=1"), std::string::npos);
  EXPECT_NE(std::string(result.message()).find(DumpScreen(SmallPicture())), std::string::npos);
  // A failed match must not create the file, or the next run would pass against an unchecked
  // screen.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(GoldenTest, ARelativeNameIsAFileOfTheGoldenDirectory) {
  // Relies on the golden directory having no file of this name.
  const ::testing::AssertionResult result = MatchesGolden(SmallPicture(), "no_such_screen.txt");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find(GoldenPath("no_such_screen.txt")),
            std::string::npos);
}

TEST_F(GoldenTest, OnlyTheValue1Updates) {
  const std::string path = (dir / "screen.txt").string();
  // The stored screen differs from the one matched, so a wrongly made update would show as changed
  // content.
  testing::WriteFile(path, DumpScreen(ScreenState{}));
  setenv("UPDATE_GOLDEN", "0", 1);
  EXPECT_FALSE(MatchesGolden(SmallPicture(), path));
  EXPECT_EQ(testing::ReadFile(path), DumpScreen(ScreenState{}));
}

TEST_F(GoldenTest, AMismatchNamesTheFirstDifferingLineAndShowsBothDumps) {
  const std::string path = (dir / "screen.txt").string();
  ScreenState other = SmallPicture();
  other.At(3, 5).attribute = Attribute(kLightGrey, kBlack);
  testing::WriteFile(path, DumpScreen(other));
  const ::testing::AssertionResult result = MatchesGolden(SmallPicture(), path);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("first at line 3"), std::string::npos) << message;
  const std::size_t expected = message.find("expected:\n" + DumpScreen(other));
  const std::size_t actual = message.find("actual:\n" + DumpScreen(SmallPicture()));
  EXPECT_NE(expected, std::string::npos) << message;
  EXPECT_NE(actual, std::string::npos) << message;
  EXPECT_LT(expected, actual);
}

TEST_F(GoldenTest, ACursorDifferenceIsAMismatch) {
  const std::string path = (dir / "screen.txt").string();
  ScreenState other = SmallPicture();
  // Rows and legend are identical, which leaves the cursor line, the 27th and last, as the only
  // difference.
  other.cursorVisible = false;
  testing::WriteFile(path, DumpScreen(other));
  const ::testing::AssertionResult result = MatchesGolden(SmallPicture(), path);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("first at line 27"), std::string::npos);
}

}  // namespace
}  // namespace updater
