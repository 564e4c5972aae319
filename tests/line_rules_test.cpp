#include "line_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "number_text.h"
#include "test_support.h"
#include "text_file.h"

namespace updater {
namespace {

using testing::FailureOf;
using testing::kNoFailure;

constexpr LineRuleKind kLink = LineRuleKind::ConfLinkRule;
constexpr LineRuleKind kNumber = LineRuleKind::ConfNumberRule;
constexpr LineRuleKind kArea = LineRuleKind::AreaNumberRule;

const char* NameOf(LineRuleKind kind) {
  switch (kind) {
    case kLink:
      return "ConfLinkRule";
    case kNumber:
      return "ConfNumberRule";
    case kArea:
      return "AreaNumberRule";
  }
  return "?";
}

// The rebuilt line as one text, as the new file receives it.
std::string Joined(const RebuiltLine& rebuilt) {
  return std::string(rebuilt.start()) + std::string(rebuilt.rest);
}

struct RewriteCase {
  LineRuleKind kind;
  std::string line;
  ConfMapRecord record;
  std::string written;
};

// Each line must be a conference line, want exactly the record's oldNumber, match the
// record, and be rebuilt as `written`.
void CheckRewrites(const RewriteCase* begin, const RewriteCase* end) {
  for (const RewriteCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(NameOf(c->kind)) + " on \"" + c->line + "\"");
    const LineRule& rule = RuleFor(c->kind);
    ASSERT_TRUE(rule.IsConferenceLine(c->line));
    const LineReading reading = rule.Read(c->line);
    EXPECT_EQ(reading.wantedOldNumber, std::optional<int>(c->record.oldNumber));
    ASSERT_TRUE(rule.MatchesRecord(reading, c->record));
    EXPECT_EQ(Joined(rule.RewriteLine(c->line, reading, c->record)), c->written);
  }
}

// Leading zeros that fill the 128 characters examined, with the number ending there,
// still make the number that was read.
TEST(LineRules, ANumberEndingAtTheLastCharacterExaminedStillMatches) {
  const std::string zeros(126, '0');
  const RewriteCase cases[] = {
      {kNumber, "CONF=" + zeros + "12 x", {12, 7}, "CONF=7 x"},
      {kLink, "CONF=3," + zeros + "11", {12, 5}, "CONF=3,4"},
  };
  CheckRewrites(std::begin(cases), std::end(cases));
}

TEST(LineRules, RebuildLinesWrittenAsPlainDigits) {
  const RewriteCase cases[] = {
      {kLink, "CONF=7,40 rest", {41, 103}, "CONF=7,102 rest"},
      {kLink, "CONF=3,100,x", {101, 9}, "CONF=3,8,x"},
      {kLink, "conf=12,4", {5, 5}, "conf=12,4"},
      {kNumber, "CONF=12", {12, 7}, "CONF=7"},
      {kNumber, "CONF=7,abc", {7, 130}, "CONF=130,abc"},
      {kNumber, "conf=130 x", {130, 2}, "conf=2 x"},
      {kArea, "12 rest", {12, 305}, "305 rest"},
      {kArea, "7", {7, 18}, "18"},
      {kArea, "305 abc", {305, 9}, "9 abc"},
  };
  CheckRewrites(std::begin(cases), std::end(cases));
}

// Every length a number can have, either sign, as the number's own text has it.
TEST(LineRules, NewNumbersOfEveryLengthAreWrittenAsTheirText) {
  const std::int16_t numbers[] = {0,    1,     9,     10,     99,     100,   999, 1000,
                                  9999, 10000, 32767, -1,     -9,     -10,   -99, -100,
                                  -999, -1000, -9999, -10000, -32767, -32768};
  for (const std::int16_t number : numbers) {
    const std::string text(TrimmedNumberText(number));
    const RewriteCase cases[] = {
        {kNumber, "CONF=5 x", {5, number}, "CONF=" + text + " x"},
        {kArea, "5 x", {5, number}, text + " x"},
        {kLink,
         "CONF=" + text + ",4 x",
         {5, static_cast<std::int16_t>(number / 2 + 1)},
         "CONF=" + text + "," + std::string(TrimmedNumberText(number / 2)) + " x"},
    };
    CheckRewrites(std::begin(cases), std::end(cases));
  }
}

TEST(LineRules, KeepPrefixCaseAndMoveTheRestWhole) {
  const RewriteCase cases[] = {
      // The first five characters stand as they were.
      {kLink, "cOnF=7,40", {41, 103}, "cOnF=7,102"},
      {kNumber, "Conf=12,x", {12, 7}, "Conf=7,x"},
      // Longer and shorter new numbers, rests with tabs, commas and blanks.
      {kLink, "CONF=3,9,rest", {10, 32767}, "CONF=3,32766,rest"},
      {kLink, "CONF=3,100\t,x,,y ", {101, 1000}, "CONF=3,999\t,x,,y "},
      {kLink, "CONF=12345,32766\tz", {32767, 1}, "CONF=12345,0\tz"},
      {kNumber, "CONF=12345,x", {12345, 1}, "CONF=1,x"},
      {kNumber, "CONF=12\t,a,,b\t", {12, 32767}, "CONF=32767\t,a,,b\t"},
      {kNumber, "CONF=32767", {32767, -32768}, "CONF=-32768"},
      {kArea, "7 a,b\tc", {7, 305}, "305 a,b\tc"},
      {kArea, "305\tabc", {305, 9}, "9\tabc"},
      {kArea, "99,x", {99, -7}, "-7,x"},
      // The separator after the first number is always written back as a comma.
      {kLink, "CONF=7;40 x", {41, 103}, "CONF=7,102 x"},
      // Negative numbers written where they belong.
      {kLink, "CONF=7,-3 x", {-2, 5}, "CONF=7,4 x"},
      {kLink, "CONF=7,40", {41, -32767}, "CONF=7,-32768"},
      {kLink, "CONF=7,-32768", {-32767, 0}, "CONF=7,-1"},
      // A record that keeps its number still rebuilds the line.
      {kLink, "CONF=7,40 rest", {41, 41}, "CONF=7,40 rest"},
      {kNumber, "CONF=7 rest", {7, 7}, "CONF=7 rest"},
  };
  CheckRewrites(std::begin(cases), std::end(cases));
}

// Numbers not written as plain digits: the new number takes the place of the old one as
// it stands, so no digit of the old number is left in the rest.
TEST(LineRules, ReplaceIrregularNumbersWhereTheyStand) {
  const RewriteCase cases[] = {
      // A leading zero or blank in the first number, blanks inside the second.
      {kLink, "CONF=07,40 x", {41, 103}, "CONF=7,102 x"},
      {kLink, "CONF= 7,40 x", {41, 103}, "CONF=7,102 x"},
      {kLink, "CONF=7, 40 x", {41, 103}, "CONF=7,102 x"},
      {kLink, "CONF=-3,40 x", {41, 103}, "CONF=-3,102 x"},
      {kLink, "CONF=00,40 x", {41, 103}, "CONF=0,102 x"},
      {kLink, "CONF=0,40 x", {41, 103}, "CONF=0,102 x"},
      {kLink, "CONF=7.0,40 x", {41, 103}, "CONF=7,102 x"},
      // A fraction in the second number is rounded (a half to even) to match, and replaced.
      {kLink, "CONF=7,40.6 x", {42, 103}, "CONF=7,102 x"},
      {kLink, "CONF=7,40.5", {41, 2}, "CONF=7,1"},
      {kNumber, "CONF=07,x", {7, 130}, "CONF=130,x"},
      {kNumber, "CONF= 7,x", {7, 130}, "CONF=130,x"},
      {kNumber, "CONF=+7 x", {7, 8}, "CONF=8 x"},
      {kNumber, "CONF=-5,x", {-5, 9}, "CONF=9,x"},
      {kNumber, "CONF=-0", {0, 3}, "CONF=3"},
      {kNumber, "CONF=1E2 x", {100, 4}, "CONF=4 x"},
      {kNumber, "CONF=&H1F x", {31, 4}, "CONF=4 x"},
      {kNumber, "CONF=12% x", {12, 4}, "CONF=4% x"},  // the type mark stays with the rest
      {kArea, "012 x", {12, 5}, "5 x"},
      {kArea, " 12 x", {12, 5}, "5 x"},
      {kArea, "-5 x", {-5, 7}, "7 x"},
      {kArea, "1E2 x", {100, 7}, "7 x"},
      // A letter E or D, or a point, right after the number belongs to the rest.
      {kNumber, "CONF=12 East", {12, 7}, "CONF=7 East"},
      {kNumber, "CONF=12 D:\\MSGS", {12, 7}, "CONF=7 D:\\MSGS"},
      {kNumber, "CONF=12.Net", {12, 7}, "CONF=7.Net"},
      {kLink, "CONF=7,40 Direct", {41, 103}, "CONF=7,102 Direct"},
      {kLink, "CONF=7,40Echo", {41, 103}, "CONF=7,102Echo"},
      {kArea, "7 Echo", {7, 18}, "18 Echo"},
      {kArea, "7Dallas", {7, 18}, "18Dallas"},
      {kArea, "7.x", {7, 18}, "18.x"},
  };
  CheckRewrites(std::begin(cases), std::end(cases));
}

TEST(LineRules, WhichLinesAreConferenceLines) {
  struct Case {
    std::string line;
    bool confLine;  // under ConfLinkRule and ConfNumberRule
    bool areaLine;  // under AreaNumberRule
  };
  const Case cases[] = {
      {"", false, false},        {"CONF=7,40", true, false},  {"conf=7", true, false},
      {"Conf=", true, false},    {"CONF", false, false},      {"CONF:7", false, false},
      {" CONF=7", false, false}, {"CONF =7", false, false},   {"XCONF=7", false, false},
      {"12 rest", false, true},  {"7", false, true},          {"ABC 12", false, false},
      {"A12", false, false},     {"0 x", false, false},       {"00 x", false, false},
      {"0", false, false},       {"  7 x", false, true},      {"\t5", false, true},
      {"   7", false, false},    {"1234", false, true},       {"-1 x", false, true},
      {"0.4", false, false},     {"0.6", false, true},        {"&H1", false, true},
      {"cOnF=1", true, false},   {"CONF\0351", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.line + "\"");
    EXPECT_EQ(RuleFor(kLink).IsConferenceLine(c.line), c.confLine);
    EXPECT_EQ(RuleFor(kNumber).IsConferenceLine(c.line), c.confLine);
    EXPECT_EQ(RuleFor(kArea).IsConferenceLine(c.line), c.areaLine);
  }
}

// A rule that reads the number to judge a line hands that reading on: it must be the
// one Read makes of the line, whatever the number looks like.
TEST(LineRules, AReadingMadeWhileJudgingIsTheOneReadMakes) {
  const std::string lines[] = {"12 rest", "7",           "  7 x", "\t5",    "1234", "-1 x", "0.6",
                               "&H1",     "1.5 x",       "045 y", "12.5 x", "9 E",  "1E2",  "7%",
                               "CONF=7",  "conf=7,40 z", "12",    "0 x",    "",     "abc"};
  for (const LineRuleKind kind : {kLink, kNumber, kArea}) {
    const LineRule& rule = RuleFor(kind);
    for (const std::string& line : lines) {
      SCOPED_TRACE(std::string(NameOf(kind)) + " on \"" + line + "\"");
      const LineJudgement judged = rule.Judge(line);
      if (!judged.conference) continue;
      const LineReading handedOn = rule.ReadJudged(line, judged);
      const LineReading read = rule.Read(line);
      EXPECT_EQ(handedOn.wantedOldNumber, read.wantedOldNumber);
      EXPECT_EQ(handedOn.first, read.first);
      EXPECT_EQ(handedOn.restPosition, read.restPosition);
    }
  }
}

TEST(LineRules, LinesThatNoRecordCanMatch) {
  struct Case {
    LineRuleKind kind;
    std::string line;
  };
  const Case cases[] = {
      {kNumber, "CONF=7.5"},
      {kNumber, "CONF=1E9"},
      {kNumber, "CONF=32768"},
      {kNumber, "CONF=-32769"},
      {kArea, "1.5 x"},
      {kArea, "0.6"},
      {kLink, "CONF=7,32767"},  // the record would need oldNumber 32768
      // No number where the rule expects one: nothing to renumber.
      {kLink, "CONF="},
      {kLink, "conf=7"},
      {kLink, "CONF=7,x"},
      {kLink, "CONF=,40"},
      {kNumber, "CONF="},
      {kNumber, "CONF=x1"},
      // An area number longer than the three characters read.
      {kArea, "1234 x"},
      {kArea, "10000"},
      {kArea, "12.5 x"},
      // A number that runs on past the 128 characters examined: its last digits would
      // otherwise be left in the rest of the rebuilt line.
      {kNumber, "CONF=" + std::string(127, '0') + "12"},
      {kNumber, "CONF=" + std::string(128, '0') + "1"},
      {kNumber, "CONF=" + std::string(127, '0') + "1.5"},
      {kLink, "CONF=3," + std::string(127, '0') + "11"},
      {kLink, "CONF=" + std::string(127, '0') + "34,11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.kind)) + " on \"" + c.line + "\"");
    const LineRule& rule = RuleFor(c.kind);
    ASSERT_TRUE(rule.IsConferenceLine(c.line));
    const LineReading reading = rule.Read(c.line);
    EXPECT_EQ(reading.wantedOldNumber, std::nullopt);
    // A rebuilt line exists only for a record that matched.
    for (std::int16_t n : {-32768, -1, 0, 1, 7, 8, 32767}) {
      EXPECT_THROW(rule.RewriteLine(c.line, reading, {n, 1}), std::logic_error) << n;
    }
  }
}

// The pass finds the record through wantedOldNumber: the one oldNumber a line asks for.
TEST(LineRules, EachLineAsksForOneOldNumber) {
  struct Case {
    LineRuleKind kind;
    std::string line;
    std::optional<int> wanted;
  };
  const Case cases[] = {
      {kLink, "CONF=7,40", 41},       {kLink, "CONF=7,-32768", -32767},
      {kLink, "CONF=7,32766", 32767}, {kLink, "CONF=7,32767", std::nullopt},
      {kLink, "CONF=7,-1", 0},        {kLink, "CONF=7,40.5", 41},  // 40.5 rounds to 40
      {kLink, "CONF=7,41.5", 43},     {kLink, "CONF=", std::nullopt},
      {kNumber, "CONF=12", 12},       {kNumber, "CONF=-32768", -32768},
      {kNumber, "CONF=32767", 32767}, {kNumber, "CONF=7.5", std::nullopt},
      {kNumber, "CONF=-0", 0},        {kNumber, "CONF=1E9", std::nullopt},
      {kNumber, "CONF=&HFFFF", -1},   {kNumber, "CONF=-32768.5", std::nullopt},
      {kArea, "305 x", 305},          {kArea, "-99", -99},
      {kArea, "1.5", std::nullopt},   {kArea, "&HF", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.kind)) + " on \"" + c.line + "\"");
    const LineRule& rule = RuleFor(c.kind);
    const LineReading reading = rule.Read(c.line);
    EXPECT_EQ(reading.wantedOldNumber, c.wanted);
    if (c.wanted) {
      EXPECT_TRUE(rule.MatchesRecord(reading, {static_cast<std::int16_t>(*c.wanted), 0}));
    }
  }
}

// The link rule reads its common line by a shortcut: every line, common or nearly so,
// reads through it as the general reading reads it, failures included.
TEST(LineRules, LinkLinesReadAsTheGeneralReadingReadsThem) {
  const std::string numbers[] = {"",      "0",     "7",     "05",     "00012", "32766",
                                 "32767", "32768", "99999", "123456", "-5",    " 5",
                                 "+5",    "1.5",   "1e3",   "12d",    "&H1F",  "40."};
  const std::string separators[] = {",", ";", " ", "x", ""};
  const std::string tails[] = {"",    " x",  "  x",  " 5",  ",",    "\r",  ".5",
                               "e",   " ,",  "x",    "5",   " e1",  "/9",   "\t",
                               " ",   " Ex", " d;",  " E",  " E5",  " e+",  " D%", " EE"};
  const auto readingOf = [](const std::function<LineReading()>& read, std::string& failure) {
    LineReading reading;
    failure = FailureOf([&] { reading = read(); });
    return reading;
  };
  const LineRule& rule = RuleFor(kLink);
  for (const char* prefix : {"CONF=", "conf="}) {
    for (const std::string& first : numbers) {
      for (const std::string& separator : separators) {
        for (const std::string& second : numbers) {
          for (const std::string& tail : tails) {
            const std::string line = std::string(prefix) + first + separator + second + tail;
            SCOPED_TRACE("\"" + line + "\"");
            std::string failure;
            std::string expectedFailure;
            const LineReading expected =
                readingOf([&] { return ReadLinkLineGenerally(line); }, expectedFailure);
            // Read in place, the line lies in a heap block that ends kReadAhead bytes
            // past it, where the sanitizers watch; digits past it must not count.
            std::vector<char> held(line.size() + kReadAhead, '7');
            line.copy(held.data(), line.size());
            const std::string_view inPlace(held.data(), line.size());
            for (const auto& read : std::initializer_list<std::function<LineReading()>>{
                     [&] { return rule.Read(line); },
                     [&] { return ReadInPlace(kLink, inPlace); }}) {
              const LineReading reading = readingOf(read, failure);
              ASSERT_EQ(failure, expectedFailure);
              ASSERT_EQ(reading.wantedOldNumber, expected.wantedOldNumber);
              ASSERT_EQ(reading.first, expected.first);
              ASSERT_EQ(reading.firstAsWritten, expected.firstAsWritten);
              ASSERT_EQ(reading.restPosition, expected.restPosition);
            }
          }
        }
      }
    }
  }
}

// The pass judges and reads a line that lies in its reader's buffer in place, reading
// words that reach past its end: it must find what judging and reading the line alone
// find, whatever lies past it. The line sits in a heap block that ends kReadAhead bytes
// past it, where the sanitizers watch.
TEST(LineRules, LinesJudgedAndReadInPlaceAsTheyAreAlone) {
  const std::string starts[] = {"", "CONF=", "conf=", "Conf=", " ", "CONF"};
  const std::string numbers[] = {"",     "0",     "7",    "05",     "042",     "999",  "1234",
                                 "0012", "32766", "32767", "99999", "1234567", "-5",   " 5",
                                 "1.5",  "1e3",   "&H1F",  "12%",   "7,",      "7,40", "7,40 x"};
  const std::string tails[] = {"", " x", "  x", " 5", ",", "x", "5", " e1", "/9", "\t", " ",
                               " Ex", " d;", " E", " E5", " e+", " D%", " EE"};
  const std::string pasts[] = {std::string(kReadAhead, '7'), std::string(kReadAhead, ' '),
                               "\r" + std::string(kReadAhead - 1, '9')};
  const auto outcome = [](const std::function<LineReading()>& read, std::string& failure) {
    LineReading reading;
    failure = FailureOf([&] { reading = read(); });
    return reading;
  };
  for (const LineRuleKind kind : {kLink, kNumber, kArea}) {
    const LineRule& rule = RuleFor(kind);
    for (const std::string& start : starts) {
      for (const std::string& number : numbers) {
        for (const std::string& tail : tails) {
          for (const std::string& past : pasts) {
            const std::string line = start + number + tail;
            SCOPED_TRACE(std::string(NameOf(kind)) + " on \"" + line + "\" then \"" +
                         past.substr(0, 2) + "\"");
            std::vector<char> held(line.size() + kReadAhead);
            line.copy(held.data(), line.size());
            past.copy(held.data() + line.size(), kReadAhead);
            const std::string_view inPlace(held.data(), line.size());
            std::string failure;
            std::string failureInPlace;
            LineJudgement judged;
            LineJudgement judgedInPlace;
            failure = FailureOf([&] { judged = rule.Judge(line); });
            failureInPlace = FailureOf([&] { judgedInPlace = JudgeInPlace(kind, inPlace); });
            ASSERT_EQ(failureInPlace, failure);
            ASSERT_EQ(judgedInPlace.conference, judged.conference);
            ASSERT_EQ(judgedInPlace.reading.has_value(), judged.reading.has_value());
            const LineReading read = outcome([&] { return rule.Read(line); }, failure);
            const LineReading readInPlace =
                outcome([&] { return ReadInPlace(kind, inPlace); }, failureInPlace);
            ASSERT_EQ(failureInPlace, failure);
            for (const auto& [got, wanted] : {std::pair(readInPlace, read),
                                              std::pair(judgedInPlace.reading.value_or(read),
                                                        judged.reading.value_or(read))}) {
              ASSERT_EQ(got.wantedOldNumber, wanted.wantedOldNumber);
              ASSERT_EQ(got.first, wanted.first);
              ASSERT_EQ(got.firstAsWritten, wanted.firstAsWritten);
              ASSERT_EQ(got.restPosition, wanted.restPosition);
            }
          }
        }
      }
    }
  }
}

TEST(LineRules, NumbersThatFailWhileTheLineIsRead) {
  struct Case {
    LineRuleKind kind;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {kLink, "CONF=1E9", kOverflow},  // first number rounds beyond 16 bits
      {kLink, "CONF=32768,1", kOverflow},
      {kLink, "CONF=1,1E9", kOverflow},  // second number likewise
      {kLink, "CONF=1,-32769", kOverflow},
      {kLink, "CONF=40000%", kTypeMismatch},
      {kLink, "CONF=1,40000%", kTypeMismatch},
      {kNumber, "CONF=40000%", kTypeMismatch},
      {kNumber, "CONF=1E999", kOverflow},  // beyond the double range
      {kNumber, "CONF=1E9", kNoFailure},   // compared unrounded: simply matches nothing
      {kNumber, "CONF=99999", kNoFailure},
      {kLink, "CONF=7,32767", kNoFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.kind)) + " on \"" + c.line + "\"");
    const LineRule& rule = RuleFor(c.kind);
    ASSERT_TRUE(rule.IsConferenceLine(c.line));
    EXPECT_EQ(FailureOf([&] { rule.Read(c.line); }), c.message);
  }
}

TEST(LineRules, AreaSelectionFailsOnNumbersBeyondSixteenBits) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"9E9 x", kOverflow}, {"1D5", kOverflow},   {"4E4", kOverflow},
      {"3E4", kNoFailure},  {"1E45", kNoFailure},  // only "1E4" is read
      {"999", kNoFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.line + "\"");
    EXPECT_EQ(FailureOf([&] { RuleFor(kArea).IsConferenceLine(c.line); }), c.message);
  }
}

TEST(LineRules, NodeLineCannotWriteBelowSixteenBits) {
  const LineRule& rule = RuleFor(kLink);
  const std::string line = "CONF=7,40 rest";
  const LineReading reading = rule.Read(line);
  EXPECT_EQ(FailureOf([&] { rule.RewriteLine(line, reading, {41, -32768}); }), kOverflow);
  EXPECT_EQ(Joined(rule.RewriteLine(line, reading, {41, -32767})), "CONF=7,-32768 rest");
}

TEST(LineRules, RecordWithLowestOldNumberMatchesNoNodeLine) {
  const LineRule& rule = RuleFor(kLink);
  for (const char* line : {"CONF=7,-32768", "CONF=7,32767", "CONF=7,-1", "CONF=7,0"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(rule.MatchesRecord(rule.Read(line), {-32768, 5}));
  }
}

}  // namespace
}  // namespace updater
