// The diff of a pass over a file in memory, its look-ahead and old side reading the
// same bytes: where hunks start and end, their row numbers and counts, when they merge,
// and the bytes each side shows for lines the pass does not write back as they lay.

#include "unified_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "files_and_processes.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::FailureOf;
using testing::kUnlimited;
using testing::MapBytes;
using testing::MemoryInputFile;
using testing::MemoryOutputFile;

using namespace std::string_literals;

// "CONF=7" lines change to "CONF=8"; "CONF=9" is rebuilt as it was.
const ConferenceMap& Map() {
  static const ConferenceMap map = ConferenceMap::FromBytes(MapBytes({{7, 8}, {9, 9}}));
  return map;
}

// The diff of a pass over `bytes` read in chunks of `chunk`; the look-ahead and the old
// side read `ahead` and `old`, the same bytes unless a test makes them differ.
std::string DiffOf(const std::string& bytes, const std::string& ahead, const std::string& old,
                   std::size_t chunk = kUnlimited) {
  const LineRule& rule = RuleFor(LineRuleKind::ConfNumberRule);
  MemoryInputFile passReading(bytes, chunk);
  MemoryInputFile aheadReading(ahead, chunk);
  MemoryInputFile oldReading(old, chunk);
  LineReader reader(passReading);
  PassAhead lookAhead(rule, Map(), aheadReading,
                      [&] { return std::make_unique<MemoryInputFile>(ahead, chunk); });
  std::string out;
  UnifiedDiff diff("old.cfg", "new.cfg", reader, lookAhead, oldReading,
                   [&out](std::string_view text) { out += text; });
  MemoryOutputFile newFile;
  LineWriter writer(newFile);
  RunRewritePass(rule, Map(), reader, writer, diff);
  return out;
}

std::string DiffOf(const std::string& bytes, std::size_t chunk = kUnlimited) {
  return DiffOf(bytes, bytes, bytes, chunk);
}

constexpr const char* kHeaders = "--- old.cfg\n+++ new.cfg\n";

// A hunk's line, then its rows, each ending in CR LF as the lines of the files do.
std::string Hunk(const std::string& range, const std::vector<std::string>& rows) {
  std::string text = "@@ " + range + " @@\n";
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

// Lines "a1".."aN" ending in CR LF, the listed ones "CONF=7,<n>" instead.
std::string Numbered(int count, const std::vector<int>& changed) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    const bool change = std::find(changed.begin(), changed.end(), n) != changed.end();
    bytes += (change ? "CONF=7," : "a") + std::to_string(n) + "\r\n";
  }
  return bytes;
}

// Control bytes made visible, so a failing case can be read.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\n') {
      shown += "<LF>\n";
    } else if (c < 32) {
      shown.append("<").append(std::to_string(c)).append(">");
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

struct DiffCase {
  const char* name;
  std::string bytes;
  std::string expected;  // after the headers; empty: no output at all
};

void ExpectDiffs(const std::vector<DiffCase>& cases) {
  for (const DiffCase& c : cases) {
    // Every reading refilled at each byte too, so that rows and lines straddle refills.
    for (const std::size_t chunk : {kUnlimited, std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(testing::Concat({c.name, ", chunk ", std::to_string(chunk)}));
      EXPECT_EQ(Visible(DiffOf(c.bytes, chunk)),
                Visible(c.expected.empty() ? "" : kHeaders + c.expected));
    }
  }
}

TEST(UnifiedDiff, HunksHaveThreeRowsOfContextAndMergeWhereTheirContextsMeet) {
  ExpectDiffs({
      {"nothing changes", Numbered(10, {}), ""},
      {"an empty file", "", ""},
      {"a line rebuilt as it was is no change", "CONF=9 x\r\n", ""},
      {"the only line", Numbered(1, {1}), Hunk("-1 +1", {"-CONF=7,1", "+CONF=8,1"})},
      {"the first line", Numbered(10, {1}),
       Hunk("-1,4 +1,4", {"-CONF=7,1", "+CONF=8,1", " a2", " a3", " a4"})},
      {"the second line", Numbered(10, {2}),
       Hunk("-1,5 +1,5", {" a1", "-CONF=7,2", "+CONF=8,2", " a3", " a4", " a5"})},
      {"the last line", Numbered(10, {10}),
       Hunk("-7,4 +7,4", {" a7", " a8", " a9", "-CONF=7,10", "+CONF=8,10"})},
      {"the middle", Numbered(11, {6}),
       Hunk("-3,7 +3,7", {" a3", " a4", " a5", "-CONF=7,6", "+CONF=8,6", " a7", " a8", " a9"})},
      {"six lines apart: the contexts meet, one hunk", Numbered(12, {2, 9}),
       Hunk("-1,12 +1,12", {" a1", "-CONF=7,2", "+CONF=8,2", " a3", " a4", " a5", " a6", " a7",
                            " a8", "-CONF=7,9", "+CONF=8,9", " a10", " a11", " a12"})},
      {"seven lines apart: two hunks", Numbered(14, {2, 10}),
       Hunk("-1,5 +1,5", {" a1", "-CONF=7,2", "+CONF=8,2", " a3", " a4", " a5"}) +
           Hunk("-7,7 +7,7",
                {" a7", " a8", " a9", "-CONF=7,10", "+CONF=8,10", " a11", " a12", " a13"})},
      {"a chain of hunks that merge", Numbered(16, {3, 8, 13}),
       Hunk("-1,16 +1,16", {" a1", " a2", "-CONF=7,3", "+CONF=8,3", " a4", " a5", " a6", " a7",
                            "-CONF=7,8", "+CONF=8,8", " a9", " a10", " a11", " a12", "-CONF=7,13",
                            "+CONF=8,13", " a14", " a15", " a16"})},
      {"empty lines", "\r\nCONF=7\r\n\r\n", Hunk("-1,3 +1,3", {" ", "-CONF=7", "+CONF=8", " "})},
      // A lone LF inside a line read as DOS text ends a row: context and gaps are rows.
      {"a changed line holding a lone LF", "x\r\nCONF=7 b\nc\r\ny\r\n",
       "@@ -1,4 +1,4 @@\n x\r\n-CONF=7 b\n-c\r\n+CONF=8 b\n+c\r\n y\r\n"},
      {"context before: the last rows of a line", "p\nq\nr\ns\r\nCONF=7\r\n",
       "@@ -2,4 +2,4 @@\n q\n r\n s\r\n-CONF=7\r\n+CONF=8\r\n"},
      {"context after: the first rows of a line", "CONF=7\r\np\nq\nr\ns\r\n",
       "@@ -1,4 +1,4 @@\n-CONF=7\r\n+CONF=8\r\n p\n q\n r\n"},
      {"six rows apart in one line: one hunk", "CONF=7\r\n1\n2\n3\n4\n5\n6\r\nCONF=7\r\n",
       "@@ -1,8 +1,8 @@\n-CONF=7\r\n+CONF=8\r\n 1\n 2\n 3\n 4\n 5\n 6\r\n-CONF=7\r\n+CONF=8\r\n"},
      {"seven rows apart in one line: two hunks", "CONF=7\r\n1\n2\n3\n4\n5\n6\n7\r\nCONF=7\r\n",
       "@@ -1,4 +1,4 @@\n-CONF=7\r\n+CONF=8\r\n 1\n 2\n 3\n"
       "@@ -6,4 +6,4 @@\n 5\n 6\n 7\r\n-CONF=7\r\n+CONF=8\r\n"},
  });
}

// Whatever the pass does not write back byte for byte shows: the diff is of the bytes.
TEST(UnifiedDiff, EveryByteThePassDropsOrAddsShows) {
  const std::string noNewline = "\n\\ No newline at end of file\n";
  ExpectDiffs({
      {"a NUL inside an unchanged line", "a\r\nb\0c\r\nd\r\n"s,
       "@@ -1,3 +1,3 @@\n a\r\n-b\0c\r\n+bc\r\n d\r\n"s},
      {"a NUL between CR and LF", "a\r\0\nb\r\n"s, "@@ -1,2 +1,2 @@\n-a\r\0\n+a\r\n b\r\n"s},
      {"NULs before a line", "a\r\n\0\0b\r\n"s, "@@ -1,2 +1,2 @@\n a\r\n-\0\0b\r\n+b\r\n"s},
      {"the last line without CR LF", "A\r\nB\r\nC\r\nCONF=7 x",
       "@@ -1,4 +1,4 @@\n A\r\n B\r\n C\r\n-CONF=7 x" + noNewline + "+CONF=8 x\r\n"},
      {"an unchanged last line without CR LF", "a\r\nb",
       "@@ -1,2 +1,2 @@\n a\r\n-b" + noNewline + "+b\r\n"},
      // The new rows of a line ended by a lone CR come before the old row it shares.
      {"a lone CR: one old row for two lines", "a\r\nb\rc\r\nd\r\n",
       "@@ -1,3 +1,4 @@\n a\r\n+b\r\n-b\rc\r\n+c\r\n d\r\n"},
      {"a lone CR at the end", "a\r\nb\r", "@@ -1,2 +1,2 @@\n a\r\n+b\r\n-b\r" + noNewline},
      {"LF alone throughout: one line", "a\nb\n", "@@ -1,2 +1,3 @@\n-a\n-b\n+a\n+b\n+\r\n"},
      {"a CR after an LF stays in the line", "a\n\rb\r\n", ""},
      {"the end mark and what follows it", "a\r\n\x1A\n\nz",
       "@@ -1,4 +1 @@\n a\r\n-\x1A\n-\n-z" + noNewline},
      {"the end mark right after a line", "a\r\nb\x1A\r\n",
       "@@ -1,2 +1,2 @@\n a\r\n-b\x1A\r\n+b\r\n"},
      {"the end mark after a line's lone LF", "a\n\x1A",
       "@@ -1,2 +1,2 @@\n-a\n+a\n+\r\n-\x1A" + noNewline},
      {"NULs at the end", "a\r\n\0\0"s, "@@ -1,2 +1 @@\n a\r\n-\0\0"s + noNewline},
      {"NULs after a last line without CR LF", "a\0"s, "@@ -1 +1 @@\n-a\0"s + noNewline + "+a\r\n"},
      {"nothing but the end mark", "\x1A", "@@ -1 +0,0 @@\n-\x1A" + noNewline},
  });
}

TEST(UnifiedDiff, ALongLineGoesThroughWhole) {
  const std::string longText(200000, 'x');
  const std::string bytes = "a\r\nCONF=7 " + longText + "\r\n" + longText + "y\r\n";
  EXPECT_EQ(DiffOf(bytes, 4096), std::string(kHeaders) + "@@ -1,3 +1,3 @@\n a\r\n-CONF=7 " +
                                     longText + "\r\n+CONF=8 " + longText + "\r\n " + longText +
                                     "y\r\n");
}

// A hunk's line promises rows the readings must then deliver; a file that changed
// between them fails instead of printing a diff that lies.
TEST(UnifiedDiff, AFileThatChangedBetweenTheReadingsFails) {
  const struct {
    const char* name;
    std::string bytes;
    std::string ahead;
    std::string old;
  } cases[] = {
      {"the look-ahead ended before the change", Numbered(10, {5}), Numbered(4, {}),
       Numbered(10, {5})},
      {"the look-ahead saw no change there", Numbered(12, {2, 6}), Numbered(12, {2}),
       Numbered(12, {2, 6})},
      {"the pass ends inside the hunk", Numbered(5, {5}), Numbered(9, {5}), Numbered(5, {5})},
      {"the look-ahead saw bytes after the last line", Numbered(3, {3}), Numbered(3, {3}) + "\x1A",
       Numbered(3, {3})},
      {"the old side is shorter", Numbered(6, {5}), Numbered(6, {5}), Numbered(4, {})},
      {"the old side's rows are longer", Numbered(6, {2}), Numbered(6, {2}),
       "a1\r\nCONF=7 22\r\na3\r\na4\r\na5\r\na6\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { DiffOf(c.bytes, c.ahead, c.old); }), "File changed while read");
  }
  // A change the look-ahead saw that the pass does not make still leaves a true diff.
  const std::string seen = "a1\r\nCONF=7,2\r\nCONF=6,3\r\na4\r\na5\r\na6\r\n";
  const std::string ahead = "a1\r\nCONF=7,2\r\nCONF=7,3\r\na4\r\na5\r\na6\r\n";
  EXPECT_EQ(DiffOf(seen, ahead, seen),
            std::string(kHeaders) + Hunk("-1,6 +1,6", {" a1", "-CONF=7,2", "+CONF=8,2", " CONF=6,3",
                                                       " a4", " a5", " a6"}));
}

TEST(UnifiedDiff, NamesWithControlCharactersOrQuotesAreQuotedAsGnuDiffQuotesThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"A.CFG", "A.CFG"},
      {".\\THORNLAY.CFG", ".\\THORNLAY.CFG"},
      {"./a b/c.cfg", "./a b/c.cfg"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\tb", "\"a\\tb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b\n", "\"a\\\\b\\n\""},
      {"\a\b\v\f\r", "\"\\a\\b\\v\\f\\r\""},
      {"\x01\x1B\x7F", "\"\\001\\033\\177\""},
  };
  for (const auto& [name, header] : cases) {
    EXPECT_EQ(HeaderName(name), header) << Visible(name);
  }
}

}  // namespace
}  // namespace updater
