/*
 * Checks how text becomes numbers and back, and how texts are trimmed and cut. Most tests walk a
 * table of cases, naming the current text or value in a trace and passing the call through
 * FailureOf where a failure message matters. The number reader is tested from its grammar outward:
 * value, precision, examined length, type marks, the & forms and overflow, then the length it
 * reports and whether the number may run on. A randomized test compares the digit shortcuts with
 * the full reader. Rounding to 16 bits and the text helpers come last.
 */
#include "number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "failure.h"
#include "test_support.h"

namespace updater {
namespace {

// The number text with its sign place, a text upper-cased and the part of a text from
// a position: the conventions the program builds on TrimmedNumberText, UpperCaseLetter
// and TextFrom.
std::string NumberText(int value) {
  // A number that is not negative gets a blank where the minus would stand, so 12 becomes " 12"
  // and -1 stays "-1".
  std::string text(value < 0 ? "" : " ");
  text.append(TrimmedNumberText(value));
  return text;
}

std::string UpperCase(std::string_view text) {
  std::string upper;
  for (char c : text) upper.push_back(UpperCaseLetter(c));
  return upper;
}

std::string MiddlePart(std::string_view text, int position, int count) {
  // Both checks must come before the casts. A position of -3 would turn into a huge unsigned one,
  // which reads as past the end and gives an empty text, and a count of -1 would become the
  // largest size and take the whole rest.
  if (position < 1 || count < 0) throw Failure(kIllegalFunctionCall);
  return std::string(TextFrom(text, static_cast<std::size_t>(position))
                         .substr(0, static_cast<std::size_t>(count)));
}

using testing::FailureOf;
using testing::kNoFailure;

struct ValueCase {
  std::string text;
  double value;
};

void ExpectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    SCOPED_TRACE("text \"" + c->text + "\"");
    // No case expects this starting value, so a reading that fails and assigns nothing also shows
    // up in the comparison below.
    double value = -12345.0;
    EXPECT_EQ(FailureOf([&] { value = NumericPrefixValue(c->text); }), kNoFailure);
    EXPECT_EQ(value, c->value);
  }
}

struct FailureCase {
  std::string text;
  const char* message;
};

void ExpectFailures(const FailureCase* begin, const FailureCase* end) {
  for (const FailureCase* c = begin; c != end; ++c) {
    SCOPED_TRACE("text \"" + c->text + "\"");
    EXPECT_EQ(FailureOf([&] { NumericPrefixValue(c->text); }), c->message);
  }
}

TEST(NumericPrefixValue, DecimalGrammar) {
  // Blanks, tabs and line feeds are passed over even between digits, so "1 2" is 12. An exponent
  // without digits is ignored, as in "12E+", and a second point, sign or exponent letter ends the
  // number: "12E3E4" is 12E3, or 12000.
  const ValueCase cases[] = {
      {"12", 12},
      {" 12", 12},
      {"12,3", 12},
      {"12ABC", 12},
      {"1 2", 12},
      {"5 1", 51},
      {"+ 7", 7},
      {"- 3", -3},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"12-3", 12},
      {"12+3", 12},
      {"1E2", 100},
      {"1e2", 100},
      {"12E", 12},
      {"2D1", 20},
      {"2d1", 20},
      {"ARE", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"+-5", 0},
      {"--5", 0},
      {"-.5", -0.5},
      {"000123", 123},
      {"123.456", 123.456},
      {"0.000123", 0.000123},
      {"\t\n 12", 12},
      {"1\t2\n3", 123},
      {"1 . 5", 1.5},
      {"1 E 2", 100},
      {"1E-2", 0.01},
      {"1E+2", 100},
      {"1E - 2", 0.01},
      {"2d-1", 0.2},
      {"1.5D+3", 1500},
      {"12E+", 12},
      {"12E-", 12},
      {"1E2.5", 100},
      {"12E3E4", 12000},
      {"12D E", 12},
      {"1.E1", 10},
      {"-0", 0},
      {"E5", 0},
      {".E5", 0},
      {"12 ,", 12},
      {"-1.5e1x", -15},
      {"0.0000000000000000000000000000001E31", 1},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericPrefixValue, CarriageReturnIsPassedOverOnlyInsideDecimalNumbers) {
  // A carriage return before & is not skipped, so "\r&H10" gives 0 while "\n\t&H10" gives 16.
  // Inside the hexadecimal digits it ends the number: "&H1\r0" is 1.
  const ValueCase cases[] = {
      {"\r12", 12},     {"1\r2", 12},  {"-\r4", -4},  {"1\r.\r5", 1.5},
      {"1\rE\r2", 100}, {"\r&H10", 0}, {"&H1\r0", 1}, {"\n\t&H10", 16},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericPrefixValue, ValuesAreTheNearestDouble) {
  // The comparison is exact, so each value must be the very double the literal gives.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes down to the even one;
  // 9007199254740995 goes up for the same reason. Values too small for a double become 0 instead
  // of failing.
  const ValueCase cases[] = {
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: to even
      {"9007199254740995", 9007199254740996.0},
      {"1.7976931348623157E308", DBL_MAX},
      {"2.2250738585072014E-308", DBL_MIN},
      {"4.9E-324", std::numeric_limits<double>::denorm_min()},
      {"1E-400", 0},
      {"-1E-400", 0},
      {"0E999999", 0},
      {"1E308", 1e308},
      {"-1E308", -1e308},
      {"3.14159265358979323846", 3.14159265358979323846},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  // Negative zero compares equal to zero, so the table cannot tell them apart; the sign bit has to
  // be looked at directly.
  EXPECT_FALSE(std::signbit(NumericPrefixValue("-1E-400")));
  EXPECT_FALSE(std::signbit(NumericPrefixValue("-0")));
}

TEST(NumericPrefixValue, OnlyNineteenSignificantDigitsCount) {
  // The twentieth digit would round the value up; it is dropped, not rounded.
  EXPECT_NE(12345678901234568190.0, 12345678901234568193.0);
  // Leading zeros do not use up the nineteen digits. Dropped digits before the point still hold
  // their place: the 25-digit case keeps 1234567890123456789 and scales it by 10^6 for the six
  // digits left out.
  const ValueCase cases[] = {
      {"12345678901234568193", 12345678901234568190.0},
      {"00012345678901234568193", 12345678901234568190.0},
      {"1234567890123456789012345", 1234567890123456789000000.0},
      {"1234567890123456789999.99", 1234567890123456789000.0},
      {"0.12345678901234568193", 0.1234567890123456819},
      {"1234567890.1234567899", 1234567890.123456789},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

// `head`, `count` times `c`, then `tail`.
std::string Padded(std::string_view head, std::size_t count, char c, std::string_view tail = "") {
  std::string text(head);
  text.append(count, c).append(tail);
  return text;
}

TEST(NumericPrefixValue, OnlyTheFirst128CharactersAfterLeadingBlanksAreExamined) {
  const std::string ones127(127, '1');
  // Leading blanks are free, and counting starts at the first other character. "1" with 128 zeros
  // is 129 characters, so the last zero is cut and the value is 1e127, not 1e128. The & prefix
  // counts too: "&H" and 126 zeros fill the limit, which leaves "1F" unread.
  const ValueCase cases[] = {
      {std::string(130, ' ') + "12", 12},
      {std::string(100, '\t') + std::string(100, '\n') + "-7", -7},
      {Padded("1", 126, '0'), 1e126},
      {Padded("1", 127, '0'), 1e127},
      {Padded("1", 128, '0'), 1e127},
      {Padded("   1", 127, '0', "9"), 1e127},
      // The mark falls outside the examined characters, so it is not checked.
      {Padded("1", 127, '0', "%"), 1e127},
      {Padded("&H", 126, '0', "1F"), 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  // One zero fewer puts the mark at character 128, still among those examined, so it is checked
  // and 1e126 is too large for it.
  EXPECT_EQ(FailureOf([] { NumericPrefixValue(Padded("1", 126, '0', "%")); }), kTypeMismatch);
}

TEST(NumericPrefixValue, TypeMarksThatFit) {
  // A mark must directly follow the number to count. For % and & the fraction does not matter to
  // the range, and it is kept in the result: "-32768.9%" passes as -32768.9, while "-32769%" fails
  // in the next test. Leading zeros do not count toward the digits @ allows.
  const ValueCase cases[] = {
      {"12%", 12},
      {"12!", 12},
      {"12#", 12},
      {"12&", 12},
      {"12@", 12},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"32767.9%", 32767.9},
      {"-32768.9%", -32768.9},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"1E300!", 1e300},
      {"1D2#", 100},
      {"1.2345@", 1.2345},
      {"999999999999999.9999@", 999999999999999.9999},
      {"0000000000000000001@", 1},
      {"40000 %", 40000},  // a blank between: no mark
      {"1E2 @", 100},
      {"12-%", 12},  // the number ended before the mark
      {"1%2", 1},
      {"%", 0},
      {"-@", 0},
      {"E@", 0},
      {".@", 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

TEST(NumericPrefixValue, TypeMarksThatDoNotFit) {
  // With @, an exponent letter is refused even when no exponent follows, as in "12E@". So are five
  // decimals, even if all are zeros, and sixteen digits before the point, whether or not blanks
  // stand between them.
  const FailureCase cases[] = {
      {"40000%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"1E5%", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      {"-2147483649&", kTypeMismatch},
      {"1.23456@", kTypeMismatch},
      {"1.00000@", kTypeMismatch},
      {"1E2@", kTypeMismatch},
      {"12E@", kTypeMismatch},
      {"1D0@", kTypeMismatch},
      {"1234567890123456@", kTypeMismatch},
      {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6@", kTypeMismatch},
  };
  ExpectFailures(std::begin(cases), std::end(cases));
}

TEST(NumericPrefixValue, HexadecimalAndOctalForms) {
  // Without a letter, or with O, the digits are octal: "&178" stops at the 8 and gives 1*8 + 7 =
  // 15. Unsigned values up to FFFF are taken as signed 16-bit numbers, larger ones as signed
  // 32-bit numbers, so FFFF is -1 but 10000 is 65536. After a minus the digits are a plain
  // magnitude, and "&H-FFFF" is -65535. A blank right after the prefix leaves no number.
  const ValueCase cases[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"&17", 15},
      {"&O17", 15},
      {"&o17", 15},
      {"&178", 15},
      {"&8", 0},
      {"&", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&H 1F", 0},
      {"& 17", 0},
      {"  &H10", 16},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&177777", -1},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&37777777777", -1},
      {"&H00000000001F", 31},
      {"&H+1F", 31},
      {"&H-10", -16},
      {"&-17", -15},
      {"&O-17", -15},
      {"&H-FFFF", -65535},
      {"&H-80000000", -2147483648.0},
      {"&H-0", 0},
      {"&H-", 0},
      {"&H+-1", 0},
      {"&H1F%", 31},  // no type marks in this form
      {"&H1FZ", 31},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  EXPECT_FALSE(std::signbit(NumericPrefixValue("&H-0")));
}

TEST(NumericPrefixValue, OverflowBeyondTheRanges) {
  // Overflow is reported ahead of a type mismatch, as "1E309%" shows. The padded case means 1E400
  // although its digits and its exponent would each fit alone. In the & forms the limit is 32 bits
  // unsigned, or 80000000 after a minus.
  const FailureCase cases[] = {
      {"1E309", kOverflow},
      {"-1E309", kOverflow},
      {"1.8E308", kOverflow},
      {"1E99999999999999999999", kOverflow},
      {Padded("1", 100, '0', "E300"), kOverflow},
      {"1E309%", kOverflow},
      {"&H100000000", kOverflow},
      {"&H-80000001", kOverflow},
      {"&H-FFFFFFFF", kOverflow},
      {"&40000000000", kOverflow},
      {"&HFFFFFFFFFFFFFFFFFFFF", kOverflow},
  };
  ExpectFailures(std::begin(cases), std::end(cases));
}

// How far a number reaches into its text: where a rebuilt line's rest begins.
TEST(ReadNumericPrefix, LengthEndsAtTheNumbersLastCharacter) {
  struct Case {
    std::string text;
    double value;
    std::size_t length;
  };
  // The length includes leading blanks and blanks inside the number, so "  7x" gives 3. It leaves
  // out a type mark, a point with no digits after it and an unfinished exponent, which stay in the
  // rest: "1E+ x" has length 1. Where no number is found it is 0, even if blanks were skipped.
  const Case cases[] = {
      {"12", 12, 2},       {"12 rest", 12, 2},
      {"12,40", 12, 2},    {"  7x", 7, 3},
      {"07,1", 7, 2},      {"-5 x", -5, 2},
      {"+ 7", 7, 3},       {"1 2 x", 12, 3},
      {"40.6 x", 40.6, 4}, {"1.2.3", 1.2, 3},
      {"12. x", 12, 2},    {"12 East", 12, 2},
      {"12 D:x", 12, 2},   {"1E+ x", 1, 1},
      {"1E2 x", 100, 3},   {"12E x", 12, 2},
      {"12% x", 12, 2},    {"&H1F,", 31, 4},
      {"&17", 15, 3},      {"", 0, 0},
      {"x12", 0, 0},       {"-", 0, 0},
      {"  ", 0, 0},        {".", 0, 0},
      {"&H", 0, 0},        {std::string(200, ' ') + "42 x", 42, 202},  // past the 128-character cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const NumericPrefix prefix = ReadNumericPrefix(c.text);
    EXPECT_EQ(prefix.value, c.value);
    EXPECT_EQ(prefix.length, c.length);
  }
}

// A number is known to be complete only when its reading stopped inside the characters
// examined, or the text ended there.
TEST(ReadNumericPrefix, TellsWhenTheNumberMayRunOnPastTheCharactersExamined) {
  struct Case {
    std::string text;
    bool runsOn;
  };
  // When reading reaches the cut, what lies beyond it decides: blanks are passed over, and the
  // next character counts if it could continue the number. After "123" and 125 blanks a "4" would
  // join the digits, while an "x" could not.
  const Case cases[] = {
      {std::string(128, '0'), false},  // the text ends where examining does
      {std::string(128, '0') + "1", true},
      {std::string(128, '0') + " x", false},
      {std::string(128, '0') + " 5", true},  // a blank is passed over in a number
      {std::string(127, '0') + " x", false},
      {std::string(127, '0') + "1E" + "5", true},  // the exponent was cut off
      {std::string(126, '0') + "1 " + std::string(10, 'x'), false},
      {std::string(200, ' ') + "42 x", false},
      {"&H" + std::string(126, '0') + "1", true},
      {"123" + std::string(125, ' ') + "4", true},  // a short number, blanks to the cut
      {"123" + std::string(125, ' ') + "x", false},
      {"12 rest", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ReadNumericPrefix(c.text).runsOn, c.runsOn);
  }
}

// A text that starts with a digit is read by shortcuts where the digits stand alone;
// a "+" first takes the full reader through the same number. They must agree on the
// value, the number's length and its failure, whatever follows the digits.
TEST(ReadNumericPrefix, ThePlainDigitsShortcutsReadAsTheFullReaderDoes) {
  const std::string follows = " \t\r\nEeDd.+-!#%&@09xXzZ,;=:/\"()";
  // The fixed seed makes every run try the same texts. A text has 1 to 10 digits and up to 6
  // following characters, at most 16 in all, so the extra "+" never brings the 128-character limit
  // into play.
  std::mt19937 random(128);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text(1, static_cast<char>('1' + random() % 9));
    for (std::size_t n = random() % 10; n > 0; --n) text += static_cast<char>('0' + random() % 10);
    for (std::size_t n = random() % 7; n > 0; --n) text += follows[random() % follows.size()];
    SCOPED_TRACE("text \"" + text + "\"");
    NumericPrefix shortcut, full;
    const std::string shortcutFailure = FailureOf([&] { shortcut = ReadNumericPrefix(text); });
    ASSERT_EQ(shortcutFailure, FailureOf([&] { full = ReadNumericPrefix("+" + text); }));
    // An empty result means the shortcut declined the text, which is allowed. When it does answer,
    // the full reader must not have failed, so this check stands before the loop skips failing
    // texts. The added 1 is the "+" that only the full reader saw.
    if (const std::optional<NumericPrefix> quick = ReadShortNumber(text)) {
      ASSERT_EQ(shortcutFailure, kNoFailure);
      ASSERT_EQ(quick->value, full.value);
      ASSERT_EQ(quick->length + 1, full.length);
      ASSERT_FALSE(quick->runsOn);
    }
    if (shortcutFailure != kNoFailure) continue;
    ASSERT_EQ(shortcut.value, full.value);
    ASSERT_EQ(shortcut.length + 1, full.length);
    ASSERT_EQ(shortcut.runsOn, full.runsOn);
  }
}

TEST(RoundToInt16, HalvesGoToEven) {
  struct Case {
    double value;
    std::int16_t rounded;
  };
  // The range applies to the rounded value: -32768.5 goes to the even -32768 and fits, while
  // 32767.5 in the next test goes to 32768 and overflows.
  const Case cases[] = {
      {0, 0},
      {0.5, 0},
      {1.5, 2},
      {-1.5, -2},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-0.4, 0},
      {0.51, 1},
      {-0.51, -1},
      {1e-300, 0},
      {32767.4, 32767},
      {-32768.5, -32768},
      {-32767.5, -32768},
      {32766.5, 32766},
      {12, 12},
      {-7.49, -7},
      {32767.49999, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::int16_t rounded = 99;
    EXPECT_EQ(FailureOf([&] { rounded = RoundToInt16(c.value); }), kNoFailure);
    EXPECT_EQ(rounded, c.rounded);
  }
}

TEST(RoundToInt16, OutsideTheRangeIsOverflow) {
  // -32768.6 rounds to -32769, just outside. NaN is neither below nor above a bound, so a check
  // that only looks for values beyond the limits would let it through.
  const double cases[] = {32767.5,
                          -32768.6,
                          32768,
                          -32769,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (double value : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(FailureOf([&] { RoundToInt16(value); }), kOverflow);
  }
}

TEST(NumberText, SignPlaceAndDigits) {
  struct Case {
    int value;
    std::string text;
    std::string trimmed;
  };
  // INT_MIN has no positive counterpart in int, so its digits cannot be made by negating the value
  // first.
  const Case cases[] = {
      {0, " 0", "0"},
      {12, " 12", "12"},
      {-1, "-1", "-1"},
      {32767, " 32767", "32767"},
      {-32768, "-32768", "-32768"},
      {INT_MAX, " 2147483647", "2147483647"},
      {INT_MIN, "-2147483648", "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NumberText(c.value), c.text);
    EXPECT_EQ(TrimmedNumberText(c.value), c.trimmed);
  }
}

TEST(TextHelpers, TrimsRemoveBlanksOnly) {
  struct Case {
    std::string text;
    std::string left;
    std::string right;
    std::string both;
  };
  // Only the space character is trimmed. A tab stops the trimming, so "  7 \t " loses its last
  // space but keeps the one before the tab.
  const Case cases[] = {
      {"\t 7", "\t 7", "\t 7", "\t 7"},
      {"  7 \t ", "7 \t ", "  7 \t", "7 \t"},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"    ", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
      {"\xFF x\xFF ", "\xFF x\xFF ", "\xFF x\xFF", "\xFF x\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(LeftTrim(c.text), c.left);
    EXPECT_EQ(RightTrim(c.text), c.right);
    EXPECT_EQ(Trim(c.text), c.both);
  }
}

TEST(TextHelpers, UpperCaseChangesOnlyAToZ) {
  EXPECT_EQ(UpperCase("conf="), "CONF=");
  // The characters @, [, ` and { stand directly beside the letter ranges, so a bound that is off
  // by one would change one of them.
  EXPECT_EQ(UpperCase("az@[`{AZ09"), "AZ@[`{AZ09");
  EXPECT_EQ(UpperCase("\x82\xE1\xA4x"), "\x82\xE1\xA4X");
  // The explicit length keeps the zero byte and the letter after it, which a plain literal would
  // lose.
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(TextHelpers, PartsOfAText) {
  struct Case {
    std::string text;
    int position;  // 0: the left part
    int count;
    std::string part;
  };
  // Real positions start at 1, which leaves 0 free to select LeftPart. A count of INT_MAX must be
  // cut to the text's end, not added to the position, where the sum would overflow int.
  const Case cases[] = {
      {"abc", 0, 0, ""},       {"abc", 0, 2, "ab"},  {"abc", 0, 5, "abc"},       {"", 0, 3, ""},
      {"abcdef", 2, 3, "bcd"}, {"abc", 3, 5, "c"},   {"abc", 4, 1, ""},          {"abc", 9, 2, ""},
      {"abc", 1, 0, ""},       {"abc", 1, 3, "abc"}, {"abc", 1, INT_MAX, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" " + std::to_string(c.position) + "," +
                 std::to_string(c.count));
    EXPECT_EQ(c.position == 0 ? std::string(LeftPart(c.text, c.count))
                              : MiddlePart(c.text, c.position, c.count),
              c.part);
  }
}

TEST(TextHelpers, BadCountsAndPositionsAreIllegalFunctionCalls) {
  EXPECT_EQ(FailureOf([] { LeftPart("abc", -1); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([] { LeftPart("", INT_MIN); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([] { MiddlePart("abc", 0, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([] { MiddlePart("abc", -3, 2); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([] { MiddlePart("abc", 1, -1); }), kIllegalFunctionCall);
  // The count is judged even when the position lies past the end, where a valid count would give
  // an empty text.
  EXPECT_EQ(FailureOf([] { MiddlePart("abc", 9, -1); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([] { TextFrom("abc", 0); }), kIllegalFunctionCall);
}

TEST(TextHelpers, TextFromAPosition) {
  struct Case {
    std::string text;
    std::size_t position;
    std::string rest;
  };
  // Position 4 of "abc" is just past its last character and gives an empty rest, as does a
  // position far beyond; neither is a failure.
  const Case cases[] = {
      {"abc", 1, "abc"}, {"abc", 3, "c"}, {"abc", 4, ""}, {"abc", 100, ""}, {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" from " + std::to_string(c.position));
    EXPECT_EQ(TextFrom(c.text, c.position), c.rest);
  }
}

}  // namespace
}  // namespace updater
