// The pass on the console model with files in memory: what is written, and what the
// progress box shows.

#include "rewrite_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "failure.h"
#include "pass_screens.h"
#include "golden.h"
#include "profiles.h"
#include "screen_dump.h"
#include "screen_kit.h"
#include "scripted_host.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::MapBytes;
using testing::MemoryInputFile;
using testing::MemoryOutputFile;

// Keeps every screen the pass asked to be shown at once.
class UrgentFrames : public ScriptedHost {
 public:
  void Present(const ScreenState& screen, Urgency urgency) override {
    if (urgency == Urgency::kNow) frames.push_back(screen);
    ScriptedHost::Present(screen, urgency);
  }
  std::vector<ScreenState> frames;
};

struct Pass {
  UrgentFrames host;
  Console console{host};
  MemoryOutputFile output;
  PassCounts counts;

  std::string Run(const UpdaterProfile& profile, const std::string& mapBytes,
                  const std::string& input) {
    ProgressRows rows(profile, console);
    return Run(profile, mapBytes, input, rows);
  }
  std::string Run(const UpdaterProfile& profile, const std::string& mapBytes,
                  const std::string& input, PassObserver& observer) {
    const ConferenceMap map = ConferenceMap::FromBytes(mapBytes);
    MemoryInputFile file(input, 5);  // small reads: lines cross buffer fills
    LineReader reader(file);
    LineWriter writer(output);
    counts = RunRewritePass(RuleFor(profile.lineRule), map, reader, writer, observer);
    writer.Flush();
    return output.bytes;
  }
  std::string Cells(int row, int first, int last) const {
    return CellsText(console.screen(), row, first, last);
  }
};

TEST(RewritePass, CopiesEveryLineAndRenumbersTheMatchedOnes) {
  struct Case {
    const char* what;
    const UpdaterProfile* profile;
    std::string map;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"empty file", &kNodeProfile, MapBytes({{1, 2}}), "", ""},
      {"no conference lines", &kHubProfile, MapBytes({{1, 2}}), "a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"unmatched line is kept", &kHubProfile, MapBytes({{1, 2}}), "CONF=3 x\r\n", "CONF=3 x\r\n"},
      {"first record wins", &kHubProfile, MapBytes({{4, 5}, {4, 9}}), "CONF=4\r\n", "CONF=5\r\n"},
      {"blank before CONF= is no conference line", &kHubProfile, MapBytes({{4, 5}}), " CONF=4\r\n",
       " CONF=4\r\n"},
      {"empty map never reads the numbers", &kPellixProfile, "", "CONF=1E999\r\nCONF=40000%\r\n",
       "CONF=1E999\r\nCONF=40000%\r\n"},
      {"a map of three bytes is empty", &kHubProfile, "\x01\x00\x02", "CONF=1\r\n", "CONF=1\r\n"},
      {"node line", &kNodeProfile, MapBytes({{41, 103}}), "CONF=7,40 rest", "CONF=7,102 rest\r\n"},
      {"area lines", &kAreasProfile, MapBytes({{12, 305}, {7, 18}}),
       "12 rest\r\n0 net\r\nX\r\n\r\n7\r\n", "305 rest\r\n0 net\r\nX\r\n\r\n18\r\n"},
      {"control characters pass through", &kHubProfile, MapBytes({{4, 5}}), "CONF=4\tx\x07\r\n",
       "CONF=5\tx\x07\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass pass;
    EXPECT_EQ(pass.Run(*c.profile, c.map, c.input), c.output);
  }
}

TEST(RewritePass, AFailingNumberStopsThePassAndNamesItsLine) {
  struct Case {
    const UpdaterProfile* profile;
    std::string input;
    std::uint64_t line;
  };
  const Case cases[] = {
      {&kHubProfile, "CONF=1\r\nCONF=1E999\r\nCONF=1\r\n", 2},
      {&kNodeProfile, "; x\r\n\r\nCONF=40000,11\r\n", 3},
      {&kAreasProfile, "1 a\r\n1E9 AREA\r\n", 2},  // fails while the line is judged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Pass pass;
    try {
      pass.Run(*c.profile, MapBytes({{1, 2}}), c.input);
      ADD_FAILURE() << "no failure";
    } catch (const LineFailure& failure) {
      EXPECT_EQ(failure.message(), "Overflow");
      EXPECT_EQ(failure.lineNumber(), c.line);
    }
  }
}

// With nothing to match, a number too large to judge cannot stop the copy.
TEST(RewritePass, AnEmptyMapCopiesEvenLinesWhoseNumberCannotBeJudged) {
  Pass pass;
  const std::string input = "9E9 AREA\r\n1 a\r\n";
  EXPECT_EQ(pass.Run(kAreasProfile, "", input), input);
}

TEST(RewritePass, ProgressBoxShowsOldAndNewLines) {
  Pass pass;
  pass.Run(kHubProfile, MapBytes({{12, 7}, {130, 2}}),
           "CONF=130 a long old line here\r\nCONF=12\r\nCONF=99\r\n");
  // Labels at column 26; only 15 cells after them are wiped, so the long line's tail stays.
  EXPECT_EQ(pass.Cells(10, 26, 61), "Old Line: CONF=99         old line h");
  EXPECT_EQ(pass.Cells(12, 26, 53), "New Line: CONF=7         ld ");
  EXPECT_EQ(AttributeAt(pass.console.screen(), 10, 26), Attribute(kWhite, kBlue));
  EXPECT_TRUE(MatchesGolden(pass.console.screen(), "progress_hub.txt"));
}

// Each program's labels stand at its own column and wipe only its own number of cells
// after them: a long line's tail beyond those cells stays on screen.
TEST(RewritePass, EachProgramsProgressRowsWipeTheirOwnWidth) {
  struct Case {
    const UpdaterProfile* profile;
    int column;
    int wiped;
    std::string map;
    std::string longLine, longRebuilt;
    std::string shortLine, shortRebuilt;
    std::string unmatched;
  };
  const Case cases[] = {
      {&kNodeProfile, 26, 15, MapBytes({{41, 103}, {1, 5}}), "CONF=7,40 a long old line here",
       "CONF=7,102 a long old line here", "CONF=1,0", "CONF=1,4", "CONF=9,77"},
      {&kHubProfile, 26, 15, MapBytes({{130, 2}, {12, 7}}), "CONF=130 a long old line here",
       "CONF=2 a long old line here", "CONF=12", "CONF=7", "CONF=99"},
      {&kPellixProfile, 17, 30, MapBytes({{130, 2}, {12, 7}}),
       "CONF=130 a long old line that runs past thirty",
       "CONF=2 a long old line that runs past thirty", "CONF=12", "CONF=7", "CONF=99"},
      {&kAreasProfile, 17, 30, MapBytes({{130, 2}, {12, 7}}),
       "130 a long old area line that runs past thirty",
       "2 a long old area line that runs past thirty", "12 x", "7 x", "99 y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->backdropTitle);
    Pass pass;
    pass.Run(*c.profile, c.map, c.longLine + "\r\n" + c.shortLine + "\r\n" + c.unmatched + "\r\n");
    struct Row {
      int row;
      const char* label;
      const std::string& shown;
      const std::string& earlier;
    };
    for (const Row& r : {Row{10, "Old Line: ", c.unmatched, c.longLine},
                         Row{12, "New Line: ", c.shortRebuilt, c.longRebuilt}}) {
      SCOPED_TRACE(r.label);
      const int text = c.column + 10;
      const int shownEnd = text + static_cast<int>(r.shown.size()) - 1;
      EXPECT_EQ(pass.Cells(r.row, c.column, text - 1), r.label);
      EXPECT_EQ(pass.Cells(r.row, text, shownEnd), r.shown);
      EXPECT_EQ(pass.Cells(r.row, shownEnd + 1, text + c.wiped - 1),
                std::string(static_cast<std::size_t>(text + c.wiped - 1 - shownEnd), ' '));
      EXPECT_EQ(pass.Cells(r.row, text + c.wiped, text + c.wiped),
                r.earlier.substr(static_cast<std::size_t>(c.wiped), 1));
      EXPECT_EQ(AttributeAt(pass.console.screen(), r.row, text), Attribute(kWhite, kBlue));
    }
  }
}

TEST(RewritePass, ARecordThatKeepsItsNumberIsShownAsTheNewLine) {
  Pass pass;
  EXPECT_EQ(pass.Run(kHubProfile, MapBytes({{5, 5}}), "CONF=5 x\r\n"), "CONF=5 x\r\n");
  EXPECT_EQ(pass.Cells(12, 26, 43), "New Line: CONF=5 x");
}

TEST(RewritePass, EmptyFileShowsOnlyTheBox) {
  Pass pass;
  pass.Run(kPellixProfile, MapBytes({{1, 2}}), "");
  EXPECT_EQ(pass.Cells(10, 16, 63), std::string(48, ' '));
  EXPECT_EQ(pass.Cells(9, 15, 15), "\xDA");
  EXPECT_EQ(pass.Cells(13, 64, 64), "\xD9");
}

TEST(RewritePass, ALongConferenceLineWrapsOnScreenButNotInTheFile) {
  Pass pass;
  const std::string line = "CONF=1 " + std::string(200, 'x');
  EXPECT_EQ(pass.Run(kHubProfile, MapBytes({{1, 2}}), line + "\r\n"),
            "CONF=2 " + std::string(200, 'x') + "\r\n");
  EXPECT_EQ(pass.Cells(11, 1, 10), std::string(10, 'x'));
}

// The rows as their steps read: label, blanks, line end; label again, the line, line
// end. Where the label or blanks wrap or the rows scroll, the rows must show the same.
TEST(RewritePass, ProgressRowsShowWhatTheirStepsWriteWhereverTheyStand) {
  struct Case {
    int column;
    int width;
    std::string rest;  // after "CONF=130"
  };
  const Case cases[] = {
      {26, 15, " a long old line here"},
      {75, 15, " x"},
      {60, 15, "\tx"},
      {17, 30, std::string(300, 'y')},
      {66, 5, "\x1Fz"},
      {1, 70, "\x1D\x1Dw"},
      {71, 0, " x"},
      {70, 1, ""},
      {26, 15, "\t\x1D\x1Dv\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + ", " + std::to_string(c.width));
    UpdaterProfile profile = kHubProfile;
    profile.progressColumn = c.column;
    profile.clearWidth = c.width;
    Pass pass;
    pass.Run(profile, MapBytes({{130, 2}}), "CONF=130" + c.rest + "\r\n");

    ScriptedHost host;
    Console steps(host);
    DrawBackdrop(steps, profile.backdropTitle);
    DrawBox(steps, profile.progressBox);
    for (const auto& [row, label, line] : {std::tuple{10, "Old Line: ", "CONF=130" + c.rest},
                                           std::tuple{12, "New Line: ", "CONF=2" + c.rest}}) {
      steps.MoveTo(row, c.column);
      steps.SetColour(15, 9);
      steps.WriteText(label);
      steps.WriteLine(std::string(static_cast<std::size_t>(c.width), ' '));
      steps.MoveTo(row, c.column);
      steps.SetColour(15, 9);
      steps.WriteText(label);
      steps.WriteLine(line);
    }
    EXPECT_EQ(DumpScreen(pass.console.screen()), DumpScreen(steps.screen()));
    EXPECT_EQ(pass.console.Row(), steps.Row());
    EXPECT_EQ(pass.console.TextColumn(), steps.TextColumn());
  }
}

// Every screen a host is shown and every bell, each tagged with the number of progress
// rows begun by then.
struct TaggedScreens : ScriptedHost {
  struct Shown {
    int rowsBegun;
    ScreenState screen;
  };
  void Present(const ScreenState& screen, Urgency urgency) override {
    shown.push_back({rowsBegun, screen});
    ScriptedHost::Present(screen, urgency);
  }
  void Bell() override {
    bells.push_back({rowsBegun, shown.back().screen});
    ScriptedHost::Bell();
  }
  int rowsBegun = 0;
  std::vector<Shown> shown;
  std::vector<Shown> bells;
};

bool SameScreen(const ScreenState& a, const ScreenState& b) {
  return a.cells == b.cells && a.row == b.row && a.column == b.column &&
         a.cursorVisible == b.cursorVisible;
}

// Counts each progress row on the host before the rows show it, and keeps its text.
struct RowCounter : PassObserver {
  RowCounter(PassObserver& observer, TaggedScreens& counted) : inner(observer), host(counted) {}
  void PassStarted() override { inner.PassStarted(); }
  void ConferenceLine(std::string_view line, LineFacts facts) override {
    ++host.rowsBegun;
    rows.push_back({10, "", std::string(line)});
    inner.MeetConferenceLine(line, facts);
  }
  void LineRebuilt(std::string_view start, std::string_view rest, LineFacts facts) override {
    ++host.rowsBegun;
    rows.push_back({12, std::string(start), std::string(rest)});
    inner.MeetRebuiltLine(start, rest, facts);
  }
  void PassFinished(const PassCounts& counts) override { inner.PassFinished(counts); }
  void BeforeBufferReuse() noexcept override { inner.BeforeBufferReuse(); }
  PassObserver& inner;
  TaggedScreens& host;
  struct Row {
    int row;
    std::string start, rest;
  };
  std::vector<Row> rows;
};

// However the progress rows put their lines on the screen, every screen the host is
// shown must be one that writing each row step by step shows at that point of the
// pass: the same cells and cursor, the same bells over the same screens, and the same
// screen at the end. Lines of every kind: short and long, with codes the console acts
// on, with line feeds of Unix line ends inside, and runs of lines that are not shown.
// A pass that a refused number ends leaves the screen as the rows written up to it.
TEST(RewritePass, ProgressRowsShowWhatWritingEveryRowShows) {
  std::vector<UpdaterProfile> profiles = {kNodeProfile, kHubProfile, kPellixProfile, kAreasProfile};
  // Rows wider and narrower than any program's: lines too short to be read in whole
  // blocks where they lie, and rows of a single block.
  for (const auto& [column, width] : {std::pair{1, 40}, std::pair{62, 4}}) {
    profiles.push_back(kHubProfile);
    profiles.back().progressColumn = column;
    profiles.back().clearWidth = width;
  }
  const std::string codes = "\a\t\n\v\f\x1C\x1D\x1E\x1F\x01";
  std::mt19937 random(16);
  const auto text = [&](std::size_t length) {
    std::string made;
    for (std::size_t i = 0; i < length; ++i) made += static_cast<char>('!' + random() % 90);
    return made;
  };
  for (int trial = 0; trial < 120; ++trial) {
    const UpdaterProfile& profile = profiles[static_cast<std::size_t>(trial) % profiles.size()];
    const bool areas = profile.lineRule == LineRuleKind::AreaNumberRule;
    const bool link = profile.lineRule == LineRuleKind::ConfLinkRule;
    std::string input;
    for (int line = 0; line < 120; ++line) {
      const int number = 1 + static_cast<int>(random() % 40);  // half of them in the map
      // A letter after the number, so that what follows can never carry it on.
      std::string made = areas  ? std::to_string(number) + " x"
                         : link ? "CONF=3," + std::to_string(number - 1) + " x"
                                : "CONF=" + std::to_string(number) + " x";
      const unsigned kind = random() % 10;
      if (kind == 0) made = "; " + text(random() % 30);  // not shown
      if (kind == 1) made += text(40 + random() % 400);  // wraps
      if (kind == 2) made += text(random() % 20) + codes[random() % codes.size()] + text(5);
      if (kind == 3) {  // a run of lines with Unix line ends, read as one
        for (int n = 1 + static_cast<int>(random() % 60); n > 0; --n)
          made += text(random() % 90) + "\n";
      }
      if (kind > 3) made += text(random() % 40);
      input += made + "\r\n";
    }
    // Refused while it is judged (an area) or read (after the rows have it).
    const bool fails = trial % 3 == 2;
    if (fails) {
      const std::string refused = areas ? "9E9 x" : link ? "CONF=32768,1 x" : "CONF=40000% x";
      // After a line whose CR no LF comes before: the CR would not end it.
      std::size_t at = 0;
      const auto nextLine = [&] { at = std::min(input.find("\r\n", at), input.size() - 2) + 2; };
      for (unsigned lines = 20 + random() % 90; lines > 0; --lines) nextLine();
      while (at < input.size() && input[at - 3] == '\n') nextLine();
      input.insert(at, refused + "\r\n");
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::string(profile.backdropTitle));

    std::string mapBytes;
    for (std::int16_t old = 1; old <= 20; ++old) {
      mapBytes += MapBytes({{old, static_cast<std::int16_t>(old * 37)}});
    }
    TaggedScreens host;
    Console console(host);
    ProgressRows rows(profile, console);
    RowCounter counter(rows, host);
    const ConferenceMap map = ConferenceMap::FromBytes(mapBytes);
    MemoryInputFile file(input, 97);
    LineReader reader(file);
    MemoryOutputFile output;
    LineWriter writer(output);
    if (fails) {
      EXPECT_THROW(RunRewritePass(RuleFor(profile.lineRule), map, reader, writer, counter),
                   LineFailure);
    } else {
      RunRewritePass(RuleFor(profile.lineRule), map, reader, writer, counter);
    }

    // The same rows written step by step; the screens that may be shown while row k is
    // written are every one shown then, and the one it leaves.
    TaggedScreens stepsHost;
    Console steps(stepsHost);
    DrawBackdrop(steps, profile.backdropTitle);
    DrawBox(steps, profile.progressBox);
    std::vector<std::vector<ScreenState>> possible(counter.rows.size() + 1);
    const auto keepPossible = [&] {
      for (const TaggedScreens::Shown& shown : stepsHost.shown) {
        possible[static_cast<std::size_t>(shown.rowsBegun)].push_back(shown.screen);
      }
      stepsHost.shown.clear();
      possible[static_cast<std::size_t>(stepsHost.rowsBegun)].push_back(steps.screen());
    };
    keepPossible();
    for (const RowCounter::Row& row : counter.rows) {
      ++stepsHost.rowsBegun;
      const std::string label = row.row == 10 ? "Old Line: " : "New Line: ";
      steps.MoveTo(row.row, profile.progressColumn);
      steps.SetColour(15, 9);
      steps.WriteLine(label + std::string(static_cast<std::size_t>(profile.clearWidth), ' '));
      steps.MoveTo(row.row, profile.progressColumn);
      steps.WriteText(label);
      if (!row.start.empty()) steps.WriteText(row.start);
      steps.WriteLine(row.rest);
      keepPossible();
    }

    ASSERT_FALSE(host.shown.empty());
    for (const TaggedScreens::Shown& shown : host.shown) {
      const std::vector<ScreenState>& candidates =
          possible[static_cast<std::size_t>(shown.rowsBegun)];
      ASSERT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                              [&](const ScreenState& s) { return SameScreen(s, shown.screen); }))
          << "at row " << shown.rowsBegun << " the host was shown\n"
          << DumpScreen(shown.screen) << "which writing each row never shows; after that row:\n"
          << DumpScreen(candidates.back());
    }
    ASSERT_EQ(host.bells.size(), stepsHost.bells.size());
    for (std::size_t b = 0; b < host.bells.size(); ++b) {
      EXPECT_EQ(host.bells[b].rowsBegun, stepsHost.bells[b].rowsBegun);
      EXPECT_TRUE(SameScreen(host.bells[b].screen, stepsHost.bells[b].screen));
    }
    EXPECT_TRUE(SameScreen(console.screen(), steps.screen()));
    // A failed pass leaves its last lines for the screen that tells of the failure.
    if (!fails) {
      EXPECT_TRUE(SameScreen(host.lastPresented(), steps.screen()));
    }
  }
}

// Collects what the pass reports, as a pass without a screen would.
struct Collector : PassObserver {
  void PassStarted() override { events.push_back("start"); }
  void ConferenceLine(std::string_view line, LineFacts) override {
    events.push_back("old " + std::string(line));
  }
  void LineRebuilt(std::string_view start, std::string_view rest, LineFacts) override {
    events.push_back("new " + std::string(start) + std::string(rest));
  }
  void PassFinished(const PassCounts& counts) override {
    events.push_back("end " + std::to_string(counts.linesRead));
  }
  std::vector<std::string> events;
};

TEST(RewritePass, CountsLinesAndTellsTheObserverAboutEachConferenceLine) {
  struct Case {
    const char* what;
    const UpdaterProfile* profile;
    std::string map;
    std::string input;
    std::uint64_t lines, renumbered, kept;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"empty file", &kHubProfile, MapBytes({{1, 2}}), "", 0, 0, 0, {"start", "end 0"}},
      {"matched, unlisted and plain lines",
       &kHubProfile,
       MapBytes({{4, 5}}),
       "; x\r\nCONF=4 a\r\nCONF=9\r\nCONF=abc\r\n\r\n",
       5,
       1,
       2,
       {"start", "old CONF=4 a", "new CONF=5 a", "old CONF=9", "old CONF=abc", "end 5"}},
      {"empty map keeps every conference line",
       &kNodeProfile,
       "",
       "CONF=1,2\r\nx",
       2,
       0,
       1,
       {"start", "old CONF=1,2", "end 2"}},
      {"area lines",
       &kAreasProfile,
       MapBytes({{12, 305}}),
       "12 a\r\n0 b\r\n7 c",
       3,
       1,
       1,
       {"start", "old 12 a", "new 305 a", "old 7 c", "end 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass onScreen;
    const std::string written = onScreen.Run(*c.profile, c.map, c.input);
    Pass counted;
    Collector collector;
    EXPECT_EQ(counted.Run(*c.profile, c.map, c.input, collector), written);
    EXPECT_EQ(collector.events, c.events);
    for (const PassCounts& counts : {onScreen.counts, counted.counts}) {
      EXPECT_EQ(counts.linesRead, c.lines);
      EXPECT_EQ(counts.renumbered, c.renumbered);
      EXPECT_EQ(counts.keptUnlisted, c.kept);
    }
  }
}

// A line written unchanged is told too, after ConferenceLine when no record matched,
// so that a diff of the pass sees every line in order.
TEST(RewritePass, TellsTheObserverAboutEachLineWrittenUnchanged) {
  struct CopyCollector : Collector {
    void LineCopied(std::string_view line) override {
      events.push_back("copied " + std::string(line));
    }
  };
  Pass pass;
  CopyCollector collector;
  pass.Run(kHubProfile, MapBytes({{4, 5}, {6, 6}}), "; x\r\nCONF=4 a\r\nCONF=9\r\nCONF=6\r\n\r\n",
           collector);
  EXPECT_EQ(
      collector.events,
      (std::vector<std::string>{"start", "copied ; x", "old CONF=4 a", "new CONF=5 a", "old CONF=9",
                                "copied CONF=9", "old CONF=6", "new CONF=6", "copied ", "end 5"}));
}

// However short the file, the box with its first line and the rows' last state are
// each put on the screen at once rather than left for a later frame.
TEST(RewritePass, TheBoxWithItsFirstLineAndTheLastRowsAreShownAtOnce) {
  Pass pass;
  pass.Run(kHubProfile, MapBytes({{130, 2}}), "; x\r\nCONF=130 a\r\nCONF=12 b\r\n");
  ASSERT_EQ(pass.host.frames.size(), 2u);
  const ScreenState& first = pass.host.frames.front();
  EXPECT_EQ(CellsText(first, 9, 24, 24), "\xDA");
  EXPECT_EQ(CellsText(first, 10, 26, 45), "Old Line: CONF=130 a");
  EXPECT_EQ(pass.host.frames.back().cells, pass.console.screen().cells);
  EXPECT_EQ(CellsText(pass.host.frames.back(), 10, 26, 45), "Old Line: CONF=12 b ");

  Pass empty;
  empty.Run(kHubProfile, MapBytes({{130, 2}}), "");
  ASSERT_EQ(empty.host.frames.size(), 1u);
  EXPECT_EQ(empty.host.frames.back().cells, empty.console.screen().cells);
}

}  // namespace
}  // namespace updater
