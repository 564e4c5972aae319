#pragma once
// The three ways a configuration line can carry a conference number, behind one
// interface. A rule reads a line's numbers once (Read) and then tests any number of
// map records against that reading. The number is replaced where it actually stands
// (a leading zero, blank or sign included), and a line whose number is missing, or
// longer than the rule reads, matches no record: a rebuilt line never mixes an old
// number's digits into its rest.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conference_map.h"

namespace updater {

class LineReader;
class LineWriter;
class PassObserver;
struct PassCounts;

enum class LineRuleKind { ConfLinkRule, ConfNumberRule, AreaNumberRule };

// What a rule reads from one conference line, independent of the record tried.
struct LineReading {
  // The oldNumber a record must have to match; none when no record can match.
  std::optional<int> wantedOldNumber;
  int first = 0;  // ConfLinkRule: the first number, written back as it reads
  // ConfLinkRule: how many characters the first number takes when they are the digits
  // written back for it (no sign, blank or leading zero); 0 when they are not.
  int firstAsWritten = 0;
  int restPosition = 0;  // where the rest of the line starts: right after the number
};

// What judging a line found: whether it is a conference line and, for a rule that reads
// the number to judge it (AreaNumberRule), that reading, so that it is not made twice.
struct LineJudgement {
  bool conference = false;
  std::optional<LineReading> reading;
};

// The bytes a rebuilt line's start may take where it is written: the longest start and
// the word its last number's digits are stored as.
inline constexpr std::size_t kStartRoom = 32;

// A rebuilt line: its new start (the line's own prefix, then numbers: digits, signs and
// separators), then the rest of the line read, unchanged. The two stay apart so that a
// long rest is never copied.
struct RebuiltLine {
  std::array<char, kStartRoom> startBytes{};
  std::size_t startSize = 0;
  std::string_view rest;
  std::string_view start() const { return {startBytes.data(), startSize}; }
};

class LineRule {
 public:
  virtual ~LineRule() = default;
  // May throw Failure for the number it reads (AreaNumberRule reads one).
  virtual LineJudgement Judge(std::string_view line) const = 0;
  bool IsConferenceLine(std::string_view line) const { return Judge(line).conference; }
  // Reads the numbers of a conference line; throws Failure ("Overflow", "Type mismatch").
  virtual LineReading Read(std::string_view line) const = 0;
  // The reading of a line judged a conference line: the one judging made, or Read's.
  LineReading ReadJudged(std::string_view line, const LineJudgement& judged) const {
    return judged.reading ? *judged.reading : Read(line);
  }
  // Every rule has read into wantedOldNumber exactly the records it accepts.
  bool MatchesRecord(const LineReading& reading, const ConfMapRecord& record) const {
    return reading.wantedOldNumber == record.oldNumber;
  }
  // The line rebuilt with the record's new number; throws Failure "Overflow" when the
  // number to write does not fit 16 bits. Pre: MatchesRecord(reading, record). The
  // rest refers into `line`.
  virtual RebuiltLine RewriteLine(std::string_view line, const LineReading& reading,
                                  const ConfMapRecord& record) const = 0;
  // A line judged a conference line, rebuilt with the new number of the map's first
  // record for it: ReadJudged, that record, RewriteLine, in one call. Nothing when no
  // record matches; with an empty map no number is read. Throws as those do.
  virtual std::optional<RebuiltLine> Renumber(std::string_view line, const LineJudgement& judged,
                                              const ConferenceMap& map) const = 0;
  // RunRewritePass with this rule (rewrite_pass.h).
  virtual PassCounts Pass(const ConferenceMap& map, LineReader& input, LineWriter& output,
                          PassObserver& observer) const = 0;
};

const LineRule& RuleFor(LineRuleKind kind);

// ConfLinkRule's reading of a conference line without its shortcut for the common line,
// which must read every line as this does.
LineReading ReadLinkLineGenerally(std::string_view line);
// The rule's Judge and Read of a line that may be read kReadAhead bytes past its end
// (LineReader::LastLineReadsAhead), as the pass judges and reads such a line. They
// must find what Judge and Read find.
LineJudgement JudgeInPlace(LineRuleKind kind, std::string_view line);
LineReading ReadInPlace(LineRuleKind kind, std::string_view line);

}  // namespace updater
