#include "line_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "failure.h"
#include "number_text.h"
#include "rewrite_pass_loop.h"

namespace updater {

namespace {

constexpr std::string_view kConfPrefix = "CONF=";
constexpr int kPrefixLength = 5;
constexpr int kAreaNumberWidth = 3;
constexpr int kLowestNumber = -32768;
constexpr int kHighestNumber = 32767;

// The value as a conference number when it is one exactly; a fraction or a value
// outside 16 bits can equal no oldNumber.
std::optional<int> ExactConferenceNumber(double value) {
  // Written so that NaN fails the range test too.
  if (!(value >= kLowestNumber && value <= kHighestNumber)) return std::nullopt;
  const int whole = static_cast<int>(value);
  if (whole != value) return std::nullopt;
  return whole;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The letters in either case: only the bit 0x20 tells a lower case letter from its upper
// case one, and no other byte becomes one of these letters when that bit is set.
bool HasConfPrefix(std::string_view line) {
  static_assert(kConfPrefix == "CONF=");
  if (line.size() < kConfPrefix.size() || line[4] != '=') return false;
  std::uint32_t letters;
  std::memcpy(&letters, line.data(), 4);
  std::uint32_t lowerCase;
  std::memcpy(&lowerCase, "conf", 4);
  return (letters | 0x20202020u) == lowerCase;
}

// The two digits of every number below 100 as a word, the first in its lower byte.
constexpr std::array<std::uint16_t, 100> kDigitPairs = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (unsigned n = 0; n < 100; ++n) {
    pairs[n] = static_cast<std::uint16_t>(('0' + n / 10) | ('0' + n % 10) << 8);
  }
  return pairs;
}();

// Five digits of a number below 100000, leading zeros included, the first character in
// the lowest byte.
std::uint64_t FiveDigits(unsigned magnitude) {
  const unsigned low = magnitude % 10000;
  return ('0' + magnitude / 10000) | std::uint64_t{kDigitPairs[low / 100]} << 8 |
         std::uint64_t{kDigitPairs[low % 100]} << 24;
}

// A rebuilt line's start as it is written, where kStartRoom bytes may be stored: in
// the output buffer itself, so that the bytes are stored once and never read back.
class StartText {
 public:
  explicit StartText(char* to) : begin_(to), at_(to) {}
  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }
  void Add(char c) { *at_++ = c; }
  // A text of up to 16 bytes in two fixed-size copies that may overlap: no call.
  void Add(std::string_view text) {
    const char* const from = text.data();
    const std::size_t size = text.size();
    if (size > 16) {
      std::memcpy(at_, from, size);
    } else if (size >= 8) {
      std::memcpy(at_, from, 8);
      std::memcpy(at_ + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(at_, from, 4);
      std::memcpy(at_ + size - 4, from + size - 4, 4);
    } else {
      for (std::size_t k = 0; k < size; ++k) at_[k] = from[k];
    }
    at_ += size;
  }
  // The number's digits, as TrimmedNumberText has them: up to five digits made in one
  // word and stored at once, with no branch on how many there are, which changes from
  // line to line.
  void Add(int number) {
    const unsigned magnitude =
        number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    constexpr std::size_t kWord = 8;
    if (std::endian::native != std::endian::little || magnitude >= 100000 ||
        size() + 1 + kWord > kStartRoom) {
      return AddAnyNumber(number);
    }
    const std::size_t sign = number < 0 ? 1 : 0;
    *at_ = '-';
    const std::uint64_t digits = FiveDigits(magnitude);
    // How many digits, from the number itself and not from the digits made: where the
    // next text goes need not wait for them.
    const std::size_t zeros = std::size_t{magnitude < 10} + std::size_t{magnitude < 100} +
                              std::size_t{magnitude < 1000} + std::size_t{magnitude < 10000};
    const std::uint64_t shown = digits >> (8 * zeros);
    std::memcpy(at_ + sign, &shown, kWord);
    at_ += sign + 5 - zeros;
  }
  // The first `size` bytes of `line`, 2 to 10 of a line at least 8 long, as nearly every
  // link line's prefix and first number are: no branch on the size.
  void AddLineStart(std::string_view line, std::size_t size) {
    if (size < 2 || size > 10 || line.size() < 8) return Add(line.substr(0, size));
    std::memcpy(at_, line.data(), 8);
    std::memcpy(at_ + size - 2, line.data() + size - 2, 2);
    at_ += size;
  }

 private:
  void AddAnyNumber(int number);
  char* const begin_;
  char* at_;
};

// Any number the common one is not, out of the way of the common one's path.
[[gnu::cold]] void StartText::AddAnyNumber(int number) {
  at_ = std::to_chars(at_, begin_ + kStartRoom, number).ptr;
}

// TextFrom for the rules' own positions, which are never 0: no call for every number.
// Past the line's end, the empty text that ends it: a rest always lies in its line.
std::string_view From(std::string_view line, std::size_t position) {
  return line.substr(std::min(position - 1, line.size()));
}

// The number a text begins with. The common short one is read as an integer on the spot
// and kept as one, so that its rounding and its range need no double.
struct LineNumber {
  NumericPrefix read;
  bool whole = false;  // read.value is `integer`, from 0 to 99999
  int integer = 0;
};

// `inPlace`: the text lies in a line that may be read kReadAhead bytes past its end.
inline LineNumber Number(std::string_view text, bool inPlace = false) {
  if (const std::optional<ShortNumber> quick = ReadShortInteger(text, inPlace)) {
    return {{static_cast<double>(quick->value), quick->length}, true, quick->value};
  }
  // What most lines that are no area line begin with: no number, without the call.
  if (BeginsWithNoNumber(text, inPlace)) return {};
  return {ReadNumericPrefix(text)};
}

// RoundToInt16 of a whole number in range, as nearly every number read is, without the call.
int Rounded(double value) {
  if (value >= kLowestNumber && value <= kHighestNumber) {
    const auto whole = static_cast<int>(value);
    if (whole == value) return whole;
  }
  return RoundToInt16(value);
}

int Rounded(const LineNumber& number) {
  if (number.whole && number.integer <= kHighestNumber) return number.integer;
  return Rounded(number.read.value);
}

std::optional<int> ExactConferenceNumber(const LineNumber& number) {
  if (!number.whole) return ExactConferenceNumber(number.read.value);
  if (number.integer > kHighestNumber) return std::nullopt;
  return number.integer;
}

// Out of the way of the rules' common path, which it would keep from being inlined.
[[noreturn, gnu::cold]] void ThrowOverflow() {
  throw Failure(kOverflow);
}

// The line's prefix as it stands, its case kept.
void AddPrefix(StartText& start, std::string_view line) {
  start.Add(line.substr(0, kPrefixLength));
}

// The base of each rule: what every line takes made for the rule itself, so that its
// own Read and WriteStart are called directly, never through the interface. A rule
// gives Read, and WriteStart, which writes the start of the line rebuilt for a record
// that matches it at a place with kStartRoom bytes, returns the start's size, and throws
// as RewriteLine does.
template <typename Rule>
class RuleWithOwnLoop : public LineRule {
 public:
  // Judge and Read for a line that may be read kReadAhead bytes past its end when
  // `inPlace`; a rule that gains by that has its own.
  LineJudgement JudgeInPlace(std::string_view line, bool) const { return Self().Rule::Judge(line); }
  LineReading ReadInPlace(std::string_view line, bool) const { return Self().Rule::Read(line); }

  // The pass's JudgeInPlace and ReadInPlace, which leave the reading in the pass's own
  // `reading`: a reading stored field by field and then copied whole would have the
  // copy wait for every field's store, on every line. JudgeInto says in `read` whether
  // it made the reading.
  bool JudgeInto(std::string_view line, bool inPlace, LineReading& reading, bool& read) const {
    const LineJudgement judged = Self().Rule::JudgeInPlace(line, inPlace);
    read = judged.reading.has_value();
    if (read) reading = *judged.reading;
    return judged.conference;
  }
  void ReadInto(std::string_view line, bool inPlace, LineReading& reading) const {
    reading = Self().Rule::ReadInPlace(line, inPlace);
  }

  // The map's first record for a conference line, and the line's reading; nothing when
  // no record matches, and with an empty map no number is read. Throws as Read does.
  // `read` says the reading was made in judging; `inPlace` as for ReadInPlace.
  std::optional<ConfMapRecord> RecordFor(std::string_view line, bool read, const ConferenceMap& map,
                                         LineReading& reading, bool inPlace = false) const {
    if (map.recordCount() == 0) return std::nullopt;
    if (!read) Self().Rule::ReadInto(line, inPlace, reading);
    if (!reading.wantedOldNumber) return std::nullopt;
    return map.FindFirstWithOldNumber(*reading.wantedOldNumber);
  }

  static std::string_view RestOf(std::string_view line, const LineReading& reading) {
    return From(line, static_cast<std::size_t>(reading.restPosition));
  }

  RebuiltLine RewriteLine(std::string_view line, const LineReading& reading,
                          const ConfMapRecord& record) const final {
    // A rebuilt line is only defined for the record the line matched.
    if (!MatchesRecord(reading, record)) {
      throw std::logic_error("RewriteLine: the record does not match the line");
    }
    RebuiltLine rebuilt;
    rebuilt.startSize = Self().Rule::WriteStart(rebuilt.startBytes.data(), line, reading, record);
    rebuilt.rest = RestOf(line, reading);
    return rebuilt;
  }

  std::optional<RebuiltLine> Renumber(std::string_view line, const LineJudgement& judged,
                                      const ConferenceMap& map) const final {
    LineReading reading;
    if (judged.reading) reading = *judged.reading;
    const std::optional<ConfMapRecord> record =
        RecordFor(line, judged.reading.has_value(), map, reading);
    if (!record) return std::nullopt;
    return RewriteLine(line, reading, *record);
  }

  PassCounts Pass(const ConferenceMap& map, LineReader& input, LineWriter& output,
                  PassObserver& observer) const final {
    return RunPassOf(Self(), map, input, output, observer);
  }

 private:
  const Rule& Self() const { return static_cast<const Rule&>(*this); }
};

// The common link line: after the prefix, one to five digits up to 32767 and a comma,
// then one to five digits below 32767 that end as ReadShortInteger has a number end.
// Read in one go into `reading`, as the general reading reads it; false for any other
// line, which is left to that. `inPlace`: the line may be read kReadAhead bytes past
// its end, so that each number's digits are read as one word, and what ends the second
// is looked at with no branch on where the line ends.
bool ReadPlainLink(std::string_view line, LineReading& reading, bool inPlace) {
  const char* const text = line.data();
  const std::size_t size = line.size();
  const auto digitsFrom = [text, size, inPlace](std::size_t& at, int& value) {
    const std::size_t from = at;
    if (inPlace && from <= size) {
      // Six or seven digits come out as a number too large for either place.
      std::size_t count = 0;
      std::int32_t word = 0;
      if (FewDigitsAtOnce({text + from, 8}, count, word) && count <= size - from) {
        at = from + count;
        value = word;
        return true;
      }
    }
    const std::size_t stop = std::min(size, from + 5);
    unsigned number = 0;
    for (unsigned digit;
         at < stop && (digit = static_cast<unsigned char>(text[at]) - unsigned{'0'}) <= 9; ++at) {
      number = number * 10 + digit;
    }
    value = static_cast<int>(number);
    return at > from;
  };
  std::size_t at = kPrefixLength;
  int first = 0;
  if (!digitsFrom(at, first) || first > kHighestNumber || at >= size || text[at] != ',') {
    return false;
  }
  const std::size_t firstLength = at - kPrefixLength;
  ++at;
  int second = 0;
  if (!digitsFrom(at, second) || second >= kHighestNumber) return false;
  const auto ends = [](char c) { return kEndsShortNumber[static_cast<unsigned char>(c)]; };
  bool ended = false;
  if (inPlace) {
    const char next = text[at];
    // Summed, not or-ed, so that no test of one part is made a branch of its own.
    const unsigned blankThenEnd = unsigned{next == ' '} * unsigned{at + 1 < size} *
                                  unsigned{ends(text[at + 1])};
    ended = unsigned{at >= size} + unsigned{ends(next)} + blankThenEnd != 0;
  } else {
    ended = at >= size || ends(text[at]) || (text[at] == ' ' && at + 1 < size && ends(text[at + 1]));
  }
  if (!ended) return false;
  reading.first = first;
  // A product, not a choice: how long the first number is changes from line to line.
  reading.firstAsWritten = static_cast<int>(firstLength) *
                           int{(firstLength == 1) | (text[kPrefixLength] != '0')};
  reading.restPosition = static_cast<int>(at) + 1;
  reading.wantedOldNumber = second + 1;
  return true;
}

}  // namespace

LineReading ReadLinkLineGenerally(std::string_view line) {
  LineReading reading;
  const LineNumber first = Number(From(line, kPrefixLength + 1));
  reading.first = Rounded(first);
  if (first.whole && (first.read.length == 1 || line[kPrefixLength] != '0')) {
    reading.firstAsWritten = static_cast<int>(first.read.length);
  }
  // One separator after the first number as it stands in the line, then the second.
  const int secondStart = kPrefixLength + 1 + static_cast<int>(first.read.length) + 1;
  const LineNumber second = Number(From(line, static_cast<std::size_t>(secondStart)));
  const int hubNumberLessOne = Rounded(second);
  reading.restPosition = secondStart + static_cast<int>(second.read.length);
  // A line missing either number, or with one longer than is read, has nothing to
  // renumber.
  if (first.read.length > 0 && second.read.length > 0 && !first.read.runsOn &&
      !second.read.runsOn && hubNumberLessOne + 1 <= kHighestNumber) {
    reading.wantedOldNumber = hubNumberLessOne + 1;
  }
  return reading;
}

namespace {

// "CONF=", the first number, one separator, the second number (the hub's conference
// less one), the rest.
class ConfLinkRule final : public RuleWithOwnLoop<ConfLinkRule> {
 public:
  LineJudgement Judge(std::string_view line) const override { return {HasConfPrefix(line), {}}; }

  LineReading Read(std::string_view line) const override { return ReadInPlace(line, false); }

  static LineReading ReadInPlace(std::string_view line, bool inPlace) {
    LineReading reading;
    ReadInto(line, inPlace, reading);
    return reading;
  }

  static void ReadInto(std::string_view line, bool inPlace, LineReading& reading) {
    if (!ReadPlainLink(line, reading, inPlace)) reading = ReadLinkLineGenerally(line);
  }

  static std::size_t WriteStart(char* to, std::string_view line, const LineReading& reading,
                                const ConfMapRecord& record) {
    const int written = record.newNumber - 1;
    if (written < kLowestNumber) ThrowOverflow();
    StartText start(to);
    const std::size_t asWritten = kPrefixLength + static_cast<std::size_t>(reading.firstAsWritten);
    if (reading.firstAsWritten > 0) {
      // The prefix and the first number's digits as they stand: no number to make.
      start.AddLineStart(line, asWritten);
    } else {
      AddPrefix(start, line);
      start.Add(reading.first);
    }
    start.Add(',');
    start.Add(written);
    return start.size();
  }
};

// "CONF=", the conference number, the rest.
class ConfNumberRule final : public RuleWithOwnLoop<ConfNumberRule> {
 public:
  LineJudgement Judge(std::string_view line) const override { return {HasConfPrefix(line), {}}; }

  LineReading Read(std::string_view line) const override { return ReadInPlace(line, false); }

  static LineReading ReadInPlace(std::string_view line, bool inPlace) {
    LineReading reading;
    ReadInto(line, inPlace, reading);
    return reading;
  }

  // Into a fresh reading.
  static void ReadInto(std::string_view line, bool inPlace, LineReading& reading) {
    const LineNumber number = Number(From(line, kPrefixLength + 1), inPlace);
    if (number.read.length > 0 && !number.read.runsOn) {
      reading.wantedOldNumber = ExactConferenceNumber(number);
    }
    reading.restPosition = kPrefixLength + 1 + static_cast<int>(number.read.length);
  }

  static std::size_t WriteStart(char* to, std::string_view line, const LineReading&,
                                const ConfMapRecord& record) {
    StartText start(to);
    AddPrefix(start, line);
    start.Add(record.newNumber);
    return start.size();
  }
};

// The area number in the first three characters, the rest.
class AreaNumberRule final : public RuleWithOwnLoop<AreaNumberRule> {
  static LineReading ReadingOf(std::string_view line, const LineNumber& number) {
    LineReading reading;
    ReadingInto(line, number, reading);
    return reading;
  }

  // Into a fresh reading.
  static void ReadingInto(std::string_view line, const LineNumber& number, LineReading& reading) {
    const std::size_t length = number.read.length;
    // A number that runs on past the characters read is a different, longer number.
    const auto at = [&line](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
    const bool runsOn = IsDigit(at(length)) || (at(length) == '.' && IsDigit(at(length + 1)));
    if (length > 0 && !runsOn) reading.wantedOldNumber = ExactConferenceNumber(number);
    reading.restPosition = static_cast<int>(length) + 1;
  }

  // LeftPart of a count that cannot be negative, without the call.
  static std::string_view AreaNumberText(std::string_view line) {
    return line.substr(0, kAreaNumberWidth);
  }

 public:
  // The number read to judge the line is the one Read takes.
  LineJudgement Judge(std::string_view line) const override { return JudgeInPlace(line, false); }

  static LineJudgement JudgeInPlace(std::string_view line, bool inPlace) {
    LineReading reading;
    bool read = false;
    if (!JudgeInto(line, inPlace, reading, read)) return {};
    return {true, reading};
  }

  // Into a fresh reading, which every conference line has made.
  static bool JudgeInto(std::string_view line, bool inPlace, LineReading& reading, bool& read) {
    const LineNumber number = Number(AreaNumberText(line), inPlace);
    read = Rounded(number) != 0;
    if (read) ReadingInto(line, number, reading);
    return read;
  }

  LineReading Read(std::string_view line) const override {
    return ReadingOf(line, Number(AreaNumberText(line)));
  }

  static std::size_t WriteStart(char* to, std::string_view, const LineReading&,
                                const ConfMapRecord& record) {
    StartText start(to);
    start.Add(record.newNumber);
    return start.size();
  }
};

}  // namespace

LineJudgement JudgeInPlace(LineRuleKind kind, std::string_view line) {
  switch (kind) {
    case LineRuleKind::ConfLinkRule:
      return ConfLinkRule().JudgeInPlace(line, true);
    case LineRuleKind::ConfNumberRule:
      return ConfNumberRule().JudgeInPlace(line, true);
    case LineRuleKind::AreaNumberRule:
      return AreaNumberRule::JudgeInPlace(line, true);
  }
  throw std::invalid_argument("JudgeInPlace: unknown line rule");
}

LineReading ReadInPlace(LineRuleKind kind, std::string_view line) {
  switch (kind) {
    case LineRuleKind::ConfLinkRule:
      return ConfLinkRule::ReadInPlace(line, true);
    case LineRuleKind::ConfNumberRule:
      return ConfNumberRule::ReadInPlace(line, true);
    case LineRuleKind::AreaNumberRule:
      return AreaNumberRule().ReadInPlace(line, true);
  }
  throw std::invalid_argument("ReadInPlace: unknown line rule");
}

const LineRule& RuleFor(LineRuleKind kind) {
  static const ConfLinkRule confLinkRule;
  static const ConfNumberRule confNumberRule;
  static const AreaNumberRule areaNumberRule;
  switch (kind) {
    case LineRuleKind::ConfLinkRule:
      return confLinkRule;
    case LineRuleKind::ConfNumberRule:
      return confNumberRule;
    case LineRuleKind::AreaNumberRule:
      return areaNumberRule;
  }
  throw std::invalid_argument("RuleFor: unknown line rule");
}

}  // namespace updater
