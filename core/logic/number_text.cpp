#include "number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "failure.h"

namespace updater {
namespace {

// Longer texts are cut to this many characters once their leading blanks are gone.
constexpr std::size_t kExaminedLength = 128;
constexpr int kMantissaDigits = 19;
// Far past the double range either way, so a clamped exponent still over- or underflows.
constexpr std::int64_t kExponentLimit = 100000;
// Decimals and digits before the point that a "@" mark allows.
constexpr int kCurrencyDecimals = 4;
constexpr int kCurrencyIntegerDigits = 15;

bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsPassedOverInDecimal(char c) {
  return IsLeadingBlank(c) || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view ExaminedText(std::string_view text) {
  if (text.size() < kExaminedLength) return text;
  std::size_t start = 0;
  while (start < text.size() && IsLeadingBlank(text[start])) ++start;
  return text.substr(start, kExaminedLength);
}

// -1 when `c` is not a digit of `radix` (8 or 16).
int RadixDigit(char c, int radix) {
  const char upper = UpperCaseLetter(c);
  int digit = -1;
  if (IsDigit(upper)) digit = upper - '0';
  if (upper >= 'A' && upper <= 'F') digit = upper - 'A' + 10;
  return digit < radix ? digit : -1;
}

// `text` follows the "&". A "-" negates the magnitude as written; a magnitude the
// 32-bit signed range cannot hold, either way, is "Overflow".
double RadixValue(std::string_view text, std::size_t& length) {
  std::size_t i = 0;
  int radix = 8;
  if (i < text.size() && UpperCaseLetter(text[i]) == 'H') {
    radix = 16;
    ++i;
  } else if (i < text.size() && UpperCaseLetter(text[i]) == 'O') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::uint64_t kLargest = 0xFFFFFFFFu;
  std::uint64_t magnitude = 0;
  const std::size_t firstDigit = i;
  for (; i < text.size(); ++i) {
    const int digit = RadixDigit(text[i], radix);
    if (digit < 0) break;
    magnitude = magnitude * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (magnitude > kLargest) throw Failure(kOverflow);
  }
  length = i > firstDigit ? i : 0;
  if (magnitude == 0) return 0.0;
  if (negative) {
    if (magnitude > 0x80000000u) throw Failure(kOverflow);
    return -static_cast<double>(magnitude);
  }
  if ((magnitude >> 16) == 0) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
}

// What the decimal reader took of a text, and where it stopped.
struct DecimalReading {
  bool negative = false;
  bool anyDigit = false;
  std::string digits;      // the significant digits kept, at most kMantissaDigits
  std::int64_t scale = 0;  // the power of ten that `digits` is to be multiplied by
  int integerDigits = 0;   // significant digits before the point, kept or not
  int decimals = 0;        // digits after the point as written
  bool hasExponent = false;
  bool exponentNegative = false;
  std::int64_t exponent = 0;
  std::size_t stop = 0;         // the first character not taken
  std::size_t end = 0;          // just after the last character taken
  bool stopAfterBlank = false;  // a passed-over character stands right before `stop`
};

void TakeMantissaDigit(char c, bool afterPoint, DecimalReading& r) {
  r.anyDigit = true;
  if (r.digits.empty() && c == '0') {
    if (afterPoint) --r.scale;
    return;
  }
  if (!afterPoint) ++r.integerDigits;
  if (static_cast<int>(r.digits.size()) < kMantissaDigits) {
    r.digits.push_back(c);
    if (afterPoint) --r.scale;
  } else if (!afterPoint) {
    ++r.scale;
  }
}

DecimalReading ReadDecimal(std::string_view text) {
  enum class Phase { kSign, kInteger, kFraction, kExponentSign, kExponentDigits };
  DecimalReading r;
  Phase phase = Phase::kSign;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = UpperCaseLetter(text[i]);
    if (IsPassedOverInDecimal(c)) {
      r.stopAfterBlank = true;
      continue;
    }
    // An exponent letter needs a mantissa digit before it.
    const bool exponentLetter = (c == 'E' || c == 'D') && r.anyDigit;
    bool taken = true;
    switch (phase) {
      case Phase::kSign:
        if (c == '+' || c == '-') {
          r.negative = c == '-';
          phase = Phase::kInteger;
          break;
        }
        [[fallthrough]];
      case Phase::kInteger:
        if (IsDigit(c)) {
          TakeMantissaDigit(c, false, r);
          phase = Phase::kInteger;
        } else if (c == '.') {
          phase = Phase::kFraction;
        } else if (exponentLetter) {
          phase = Phase::kExponentSign;
        } else {
          taken = false;
        }
        break;
      case Phase::kFraction:
        if (IsDigit(c)) {
          TakeMantissaDigit(c, true, r);
          ++r.decimals;
        } else if (exponentLetter) {
          phase = Phase::kExponentSign;
        } else {
          taken = false;
        }
        break;
      case Phase::kExponentSign:
        if (c == '+' || c == '-') {
          r.exponentNegative = c == '-';
          phase = Phase::kExponentDigits;
          break;
        }
        [[fallthrough]];
      case Phase::kExponentDigits:
        if (IsDigit(c)) {
          r.exponent = std::min<std::int64_t>(r.exponent * 10 + (c - '0'), kExponentLimit);
          phase = Phase::kExponentDigits;
        } else {
          taken = false;
        }
        break;
    }
    if (!taken) break;
    if (phase == Phase::kExponentSign) r.hasExponent = true;
    r.stopAfterBlank = false;
    // A number as written ends with a digit: a bare exponent letter or point after it
    // belongs to the text that follows ("12 East", "12.Net").
    if (IsDigit(c)) r.end = i + 1;
  }
  r.stop = i;
  return r;
}

double DecimalValue(const DecimalReading& r) {
  if (r.digits.empty()) return 0.0;
  const std::int64_t power = r.scale + (r.exponentNegative ? -r.exponent : r.exponent);
  // Integer digits and a plain exponent: strtod rounds that correctly and ignores the locale.
  const std::string clean = r.digits + "E" + std::to_string(power);
  const double magnitude = std::strtod(clean.c_str(), nullptr);
  if (std::isinf(magnitude)) throw Failure(kOverflow);
  if (magnitude == 0.0) return 0.0;  // an underflow is no "-0"
  return r.negative ? -magnitude : magnitude;
}

bool IntegerPartWithin(double value, double lowest, double highest) {
  const double integerPart = std::trunc(value);
  return integerPart >= lowest && integerPart <= highest;
}

// Throws "Type mismatch" when the mark `mark` does not fit the number read.
void CheckTypeMark(char mark, const DecimalReading& r, double value) {
  bool accepted = true;
  switch (mark) {
    case '%':
      accepted = IntegerPartWithin(value, -32768.0, 32767.0);
      break;
    case '&':
      accepted = IntegerPartWithin(value, -2147483648.0, 2147483647.0);
      break;
    case '@':
      accepted = !r.hasExponent && r.decimals <= kCurrencyDecimals &&
                 r.integerDigits <= kCurrencyIntegerDigits;
      break;
    default:  // "!" and "#" fit every number
      break;
  }
  if (!accepted) throw Failure(kTypeMismatch);
}

bool IsTypeMark(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&' || c == '@';
}

bool IsExponentLetter(char c) {
  const char upper = UpperCaseLetter(c);
  return upper == 'E' || upper == 'D';
}

// What a character after a number's digits means to the full reader.
enum CharacterClass : std::uint8_t {
  kEndsNumber = 0,
  kPassedOver = 1,  // a blank the decimal reader passes over
  kGoesOn = 2,      // a digit or point: the number goes on
  kExponent = 3,    // an exponent letter
  kSignOrMark = 4,  // a sign or type mark, which an exponent or a type check takes
};
constexpr std::array<std::uint8_t, 256> kClassOf = [] {
  std::array<std::uint8_t, 256> table{};
  const auto set = [&table](std::string_view characters, CharacterClass kind) {
    for (const char c : characters) table[static_cast<unsigned char>(c)] = kind;
  };
  set(" \t\n\r", kPassedOver);
  set("0123456789.", kGoesOn);
  set("EeDd", kExponent);
  set("+-!#%&@", kSignOrMark);
  return table;
}();

std::uint8_t ClassAt(std::string_view text, std::size_t at) {
  return kClassOf[static_cast<unsigned char>(text[at])];
}

std::size_t PastBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && ClassAt(text, at) == kPassedOver) ++at;
  return at;
}

// A text that begins with a few digits that nothing can continue: no type mark right
// after them, and after any blanks no digit or point, nor an exponent letter with a
// sign, a digit or a mark after it. The number is those digits, exactly as the full
// reader would value it; none for any other text. `cut` says the text went on past
// `examined`, where blanks reaching its end may hide more of the number.
constexpr std::size_t kPlainDigitsLimit = 9;  // every such integer is an exact double
std::optional<NumericPrefix> PlainDigits(std::string_view examined, bool cut) {
  const std::size_t size = examined.size();
  std::size_t digits = 0;
  std::int32_t value = 0;
  if (!FewDigitsAtOnce(examined, digits, value)) {
    for (; digits < size; ++digits) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(examined[digits]) - '0');
      if (digit > 9) break;
      if (digits == kPlainDigitsLimit) return std::nullopt;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
  }
  if (digits == 0) return std::nullopt;
  const NumericPrefix plain{static_cast<double>(value), digits};
  if (digits < size && IsTypeMark(examined[digits])) return std::nullopt;
  std::size_t next = PastBlanks(examined, digits);
  if (next == size) return cut ? std::nullopt : std::optional(plain);
  const std::uint8_t after = ClassAt(examined, next);
  if (after == kGoesOn) return std::nullopt;
  if (after != kExponent) return plain;
  // An exponent letter without an exponent leaves the number as it is ("12 East").
  next = PastBlanks(examined, next + 1);
  if (next == size) return cut ? std::nullopt : std::optional(plain);
  const std::uint8_t afterLetter = ClassAt(examined, next);
  if (afterLetter == kGoesOn || afterLetter == kSignOrMark) return std::nullopt;
  return plain;
}

// True when `after`, the text right after the characters examined, would have
// carried a number on: a digit, a point or an exponent letter, blanks passed over.
bool GoesOnAsANumber(std::string_view after) {
  std::size_t next = 0;
  while (next < after.size() && IsPassedOverInDecimal(after[next])) ++next;
  if (next == after.size()) return false;
  const char c = after[next];
  return IsDigit(c) || c == '.' || IsExponentLetter(c);
}

}  // namespace

NumericPrefix ReadNumericPrefix(std::string_view text) {
  // A digit first, as nearly every number read has: no blanks to pass over, and the
  // examined text is the text's start.
  if (!text.empty() && IsDigit(text.front())) {
    const std::string_view examined = text.substr(0, kExaminedLength);
    if (const std::optional<NumericPrefix> plain =
            PlainDigits(examined, examined.size() < text.size())) {
      return *plain;
    }
  }
  const std::string_view examined = ExaminedText(text);
  // The examined text starts after the leading blanks a long text was stripped of.
  const std::size_t offset = static_cast<std::size_t>(examined.data() - text.data());
  if (BeginsWithNoNumber(examined)) return {0.0, 0};
  if (const std::optional<NumericPrefix> plain =
          PlainDigits(examined, offset + examined.size() < text.size())) {
    return {plain->value, offset + plain->length};
  }
  std::size_t start = 0;
  while (start < examined.size() && IsLeadingBlank(examined[start])) ++start;
  // Reading to the end of the examined characters, the number may go on after them.
  const std::size_t examinedEnd = offset + examined.size();
  const bool cut = examinedEnd < text.size() && GoesOnAsANumber(text.substr(examinedEnd));
  if (start < examined.size() && examined[start] == '&') {
    std::size_t length = 0;
    const double value = RadixValue(examined.substr(start + 1), length);
    if (length == 0) return {value, 0};
    return {value, offset + start + 1 + length, cut && start + 1 + length >= examined.size()};
  }
  const DecimalReading reading = ReadDecimal(examined);
  const double value = DecimalValue(reading);
  if (reading.anyDigit && !reading.stopAfterBlank && reading.stop < examined.size() &&
      IsTypeMark(examined[reading.stop])) {
    CheckTypeMark(examined[reading.stop], reading, value);
  }
  if (!reading.anyDigit) return {value, 0};
  return {value, offset + reading.end, cut && reading.stop >= examined.size()};
}

double NumericPrefixValue(std::string_view text) {
  return ReadNumericPrefix(text).value;
}

std::int16_t RoundToInt16(double value) {
  // A whole number in range, as nearly every number read is, needs no rounding.
  if (value >= -32768.0 && value <= 32767.0) {
    const auto whole = static_cast<std::int16_t>(value);
    if (whole == value) return whole;
  }
  // Written so that NaN fails the test too.
  if (!(value >= -32768.5 && value <= 32767.5)) throw Failure(kOverflow);
  const double below = std::floor(value);
  const double fraction = value - below;
  double rounded = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded += 1.0;
  if (rounded > 32767.0) throw Failure(kOverflow);
  return static_cast<std::int16_t>(rounded);
}

NumberDigits::NumberDigits(int value) {
  const std::to_chars_result written =
      std::to_chars(bytes_.data(), bytes_.data() + bytes_.size(), value);
  size_ = static_cast<std::size_t>(written.ptr - bytes_.data());
}

NumberDigits TrimmedNumberText(int value) {
  return NumberDigits(value);
}

std::string LeftTrim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string RightTrim(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string Trim(std::string_view text) {
  return RightTrim(LeftTrim(text));
}

std::string_view LeftPart(std::string_view text, int count) {
  if (count < 0) throw Failure(kIllegalFunctionCall);
  return text.substr(0, static_cast<std::size_t>(count));
}

std::string_view TextFrom(std::string_view text, std::size_t position) {
  if (position < 1) throw Failure(kIllegalFunctionCall);
  if (position > text.size()) return {};
  return text.substr(position - 1);
}

}  // namespace updater
