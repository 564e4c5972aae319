// The diff of a pass, fed line by line with a look-ahead over the same lines: where
// hunks start and end, their line numbers and counts, and when they merge.

#include "unified_diff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::FailureOf;

// A line read and the line written in its place.
using PassLine = std::pair<std::string, std::string>;

// Lines "a1".."aN", with the listed ones changed to "A<n>".
std::vector<PassLine> Numbered(int count, std::vector<int> changed) {
  std::vector<PassLine> lines;
  for (int n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    const std::string line = testing::Concat({"a", number});
    bool change = false;
    for (int c : changed) change = change || c == n;
    lines.emplace_back(line, change ? testing::Concat({"A", number}) : line);
  }
  return lines;
}

// The diff of `lines`; the look-ahead reads `ahead`, the same lines unless a test
// makes them differ.
std::string DiffOf(const std::vector<PassLine>& lines, std::vector<PassLine> ahead) {
  std::string out;
  std::size_t next = 0;
  UnifiedDiff diff(
      "old.cfg", "new.cfg",
      [&]() -> std::optional<LineChange> {
        if (next == ahead.size()) return std::nullopt;
        const PassLine& line = ahead[next++];
        return ChangeOf(line.first, {}, line.second);
      },
      [&out](std::string_view text) { out += text; });
  for (const PassLine& line : lines) diff.Line(line.first, {}, line.second);
  diff.PassFinished({});
  return out;
}

std::string DiffOf(const std::vector<PassLine>& lines) {
  return DiffOf(lines, lines);
}

constexpr const char* kHeaders = "--- old.cfg\n+++ new.cfg\n";

struct DiffCase {
  const char* name;
  std::vector<PassLine> lines;
  std::string expected;  // after the headers; empty: no output at all
};

TEST(UnifiedDiff, HunksHaveThreeLinesOfContextAndMergeWhereTheirContextsMeet) {
  const DiffCase cases[] = {
      {"nothing changes", Numbered(10, {}), ""},
      {"an empty file", {}, ""},
      {"a line rebuilt as it was is no change", {{"CONF=7", "CONF=7"}}, ""},
      {"the only line", Numbered(1, {1}), "@@ -1 +1 @@\n-a1\n+A1\n"},
      {"the first line", Numbered(10, {1}), "@@ -1,4 +1,4 @@\n-a1\n+A1\n a2\n a3\n a4\n"},
      {"the second line", Numbered(10, {2}), "@@ -1,5 +1,5 @@\n a1\n-a2\n+A2\n a3\n a4\n a5\n"},
      {"the last line", Numbered(10, {10}), "@@ -7,4 +7,4 @@\n a7\n a8\n a9\n-a10\n+A10\n"},
      {"the middle", Numbered(11, {6}),
       "@@ -3,7 +3,7 @@\n a3\n a4\n a5\n-a6\n+A6\n a7\n a8\n a9\n"},
      {"two adjacent lines", Numbered(8, {4, 5}),
       "@@ -1,8 +1,8 @@\n a1\n a2\n a3\n-a4\n+A4\n-a5\n+A5\n a6\n a7\n a8\n"},
      {"six lines apart: the contexts meet, one hunk", Numbered(12, {2, 9}),
       "@@ -1,12 +1,12 @@\n a1\n-a2\n+A2\n a3\n a4\n a5\n a6\n a7\n a8\n-a9\n+A9\n a10\n a11\n"
       " a12\n"},
      {"seven lines apart: two hunks", Numbered(14, {2, 10}),
       "@@ -1,5 +1,5 @@\n a1\n-a2\n+A2\n a3\n a4\n a5\n"
       "@@ -7,7 +7,7 @@\n a7\n a8\n a9\n-a10\n+A10\n a11\n a12\n a13\n"},
      {"a chain of hunks that merge", Numbered(20, {3, 8, 13}),
       "@@ -1,16 +1,16 @@\n a1\n a2\n-a3\n+A3\n a4\n a5\n a6\n a7\n-a8\n+A8\n a9\n a10\n a11\n"
       " a12\n-a13\n+A13\n a14\n a15\n a16\n"},
      // A lone LF inside a line read as DOS text makes two diff lines, counted as such.
      {"a line holding a lone LF",
       {{"x", "x"}, {"b\nc", "B\nc"}, {"y", "y"}},
       "@@ -1,4 +1,4 @@\n x\n-b\n-c\n+B\n+c\n y\n"},
      {"a change after a line holding a lone LF",
       {{"p\nq", "p\nq"}, {"r", "R"}},
       "@@ -1,3 +1,3 @@\n p\n q\n-r\n+R\n"},
      {"a line that loses its lone LF",
       {{"CONF=7\n40", "CONF=7,102"}, {"z", "z"}},
       "@@ -1,3 +1,2 @@\n-CONF=7\n-40\n+CONF=7,102\n z\n"},
      {"empty lines", {{"", ""}, {"", "x"}, {"", ""}}, "@@ -1,3 +1,3 @@\n \n-\n+x\n \n"},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiffOf(c.lines), c.expected.empty() ? "" : kHeaders + c.expected);
  }
}

TEST(UnifiedDiff, LinesRebuiltFromAStartAndARestCompareByTheirWholeText) {
  EXPECT_EQ(ChangeOf("CONF=7,40 rest", "CONF=7,40", " rest"), (LineChange{false, 1, 1}));
  EXPECT_EQ(ChangeOf("CONF=7,40 rest", "CONF=7,102", " rest"), (LineChange{true, 1, 1}));
  EXPECT_EQ(ChangeOf("CONF=7,40", "CONF=7,4", "0"), (LineChange{false, 1, 1}));
  EXPECT_EQ(ChangeOf("ab\nc", "ab", "\nc"), (LineChange{false, 2, 2}));
  EXPECT_EQ(ChangeOf("a\nb", "A", "b"), (LineChange{true, 2, 1}));
}

// The header promises lines the pass must then deliver; a file that changed between
// the two readings fails instead of printing a diff that lies.
TEST(UnifiedDiff, AFileThatChangedBetweenTheTwoReadingsFails) {
  const struct {
    const char* name;
    std::vector<PassLine> lines;
    std::vector<PassLine> ahead;
  } cases[] = {
      {"the look-ahead ended before the change", Numbered(10, {5}), Numbered(4, {})},
      {"the look-ahead saw no change there", Numbered(12, {2, 6}), Numbered(12, {2})},
      {"the pass ends inside the hunk", Numbered(5, {5}), Numbered(9, {5})},
      {"the hunk's line has more diff lines",
       {{"a", "A"}, {"b", "b\nc"}},
       {{"a", "A"}, {"b", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { DiffOf(c.lines, c.ahead); }), "File changed while read");
  }
  // A change the look-ahead saw that the pass does not make still leaves a true diff.
  EXPECT_EQ(DiffOf(Numbered(6, {2}), Numbered(6, {2, 3})),
            std::string(kHeaders) + "@@ -1,6 +1,6 @@\n a1\n-a2\n+A2\n a3\n a4\n a5\n a6\n");
}

}  // namespace
}  // namespace updater
