// Any line under any rule, with a small map: a record that matches rebuilds the line or
// fails with a Failure, keeps the CONF= prefix and the rest, and the CONF rules' rebuilt
// line reads back as the new number; judged and read in place, it reads the same. Input: rule, new number (2 bytes), map length,
// map bytes, then the line.
#include <optional>
#include <string>
#include <vector>

#include "conference_map.h"
#include "failure.h"
#include "fuzz_input.h"
#include "line_rules.h"
#include "number_text.h"
#include "text_file.h"

namespace updater {
namespace {

// A rest that starts with none of these cannot run on into the number written before it.
constexpr std::string_view kNumberCharacters = "0123456789.+-EeDd%!#&@ \t\n\r";

std::optional<LineReading> ReadConferenceLine(const LineRule& rule, std::string_view line) {
  try {
    if (rule.IsConferenceLine(line)) return rule.Read(line);
  } catch (const Failure&) {
  }
  return std::nullopt;
}

bool SameReading(const LineReading& a, const LineReading& b) {
  return a.wantedOldNumber == b.wantedOldNumber && a.first == b.first &&
         a.firstAsWritten == b.firstAsWritten && a.restPosition == b.restPosition;
}

// What `run` gives, or nothing when it fails with a Failure.
template <typename Run>
auto UnlessItFails(const Run& run) -> std::optional<decltype(run())> {
  try {
    return run();
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The pass judges and reads a line in place, with words that reach past its end: what
// it finds must be what the line alone gives, whatever follows it (digits here).
void CheckInPlace(LineRuleKind kind, const LineRule& rule, const std::string& line) {
  std::vector<char> held(line.size() + kReadAhead, '7');
  line.copy(held.data(), line.size());
  const std::string_view inPlace(held.data(), line.size());
  const auto judged = UnlessItFails([&] { return rule.Judge(line); });
  const auto judgedInPlace = UnlessItFails([&] { return JudgeInPlace(kind, inPlace); });
  Check(judged.has_value() == judgedInPlace.has_value(), "judging in place fails otherwise");
  if (!judged) return;
  Check(judged->conference == judgedInPlace->conference, "judging in place differs");
  Check(judged->reading.has_value() == judgedInPlace->reading.has_value() &&
            (!judged->reading || SameReading(*judged->reading, *judgedInPlace->reading)),
        "the reading made in place while judging differs");
  const auto read = UnlessItFails([&] { return rule.Read(line); });
  const auto readInPlace = UnlessItFails([&] { return ReadInPlace(kind, inPlace); });
  Check(read.has_value() == readInPlace.has_value() &&
            (!read || SameReading(*read, *readInPlace)),
        "reading in place differs");
}

void Run(FuzzInput& input) {
  const auto kind = static_cast<LineRuleKind>(input.Number(0, 2));
  const int low = input.Number(0, 255);
  const auto newNumber = static_cast<std::int16_t>(low | input.Number(0, 255) << 8);
  std::string mapBytes(input.Bytes(static_cast<std::size_t>(input.Number(0, 32))));
  const std::string line(input.Rest());
  const LineRule& rule = RuleFor(kind);
  CheckInPlace(kind, rule, line);
  const std::optional<LineReading> reading = ReadConferenceLine(rule, line);
  if (!reading) return;
  const std::optional<int> wanted = reading->wantedOldNumber;
  // After the random records, one the line asks for, so that most lines find a match.
  if (wanted && *wanted >= -32768 && *wanted <= 32767) {
    for (int number : {*wanted, static_cast<int>(newNumber)}) {
      mapBytes += static_cast<char>(number & 0xFF);
      mapBytes += static_cast<char>((number >> 8) & 0xFF);
    }
  }
  const ConferenceMap map = ConferenceMap::FromBytes(mapBytes);
  // The first record in file order that the rule accepts, searched plainly.
  std::optional<ConfMapRecord> found;
  for (std::size_t i = 0; !found && i + 4 <= mapBytes.size(); i += 4) {
    const auto word = [&](std::size_t at) {
      return static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<unsigned char>(mapBytes[at]) |
                                     (static_cast<unsigned char>(mapBytes[at + 1]) << 8)));
    };
    const ConfMapRecord record{word(i), word(i + 2)};
    if (rule.MatchesRecord(*reading, record)) found = record;
  }
  Check(found == (wanted ? map.FindFirstWithOldNumber(*wanted) : std::nullopt),
        "the match is not the first record with the wanted number");
  if (!found) return;
  std::string rebuilt;
  try {
    const RebuiltLine pieces = rule.RewriteLine(line, *reading, *found);
    rebuilt = std::string(pieces.start()) + std::string(pieces.rest);
  } catch (const Failure&) {
    return;
  }
  const std::string_view rest = TextFrom(line, static_cast<std::size_t>(reading->restPosition));
  Check(rebuilt.ends_with(rest), "the rest of the line is not carried over");
  if (kind == LineRuleKind::AreaNumberRule) return;
  Check(rebuilt.substr(0, 5) == line.substr(0, 5), "the CONF= prefix is not kept");
  if (!rest.empty() && kNumberCharacters.find(rest.front()) != std::string_view::npos) return;
  const std::optional<LineReading> again = ReadConferenceLine(rule, rebuilt);
  Check(again && again->wantedOldNumber == found->newNumber,
        "the rebuilt line does not read back as the new number");
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updater::FuzzInput input(data, size);
  updater::Run(input);
  return 0;
}
