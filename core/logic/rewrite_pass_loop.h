#pragma once
// The pass's loop for one rule's own type: each rule's Pass runs it, so that the calls
// the pass makes on every line reach the rule directly, with nothing virtual between.

#include <array>
#include <optional>

#include "rewrite_pass.h"

namespace updater {

template <typename Rule>
bool JudgeLineOf(const Rule& rule, const ConferenceMap& map, std::string_view line, bool inPlace,
                 std::uint64_t lineNumber, LineReading& reading, bool& read) {
  try {
    return rule.JudgeInto(line, inPlace, reading, read);
  } catch (const Failure& failure) {
    // Nothing can match with an empty map: the line is copied like any other.
    if (map.recordCount() == 0) return false;
    throw LineFailure(failure, lineNumber);
  }
}

// The observer keeps the views of lines it is given while the pass runs; however the
// pass ends, it gives them up before the reader and the writer can go.
class LinesKeptFor {
 public:
  LinesKeptFor(LineReader& input, LineWriter& output, PassObserver& observer)
      : input_(input), output_(output), observer_(observer) {
    input_.KeepLinesFor(&observer_);
    output_.KeepLinesFor(&observer_);
  }
  ~LinesKeptFor() {
    observer_.BeforeBufferReuse();
    input_.KeepLinesFor(nullptr);
    output_.KeepLinesFor(nullptr);
  }
  LinesKeptFor(const LinesKeptFor&) = delete;
  LinesKeptFor& operator=(const LinesKeptFor&) = delete;

 private:
  LineReader& input_;
  LineWriter& output_;
  PassObserver& observer_;
};

template <typename Rule>
PassCounts RunPassOf(const Rule& rule, const ConferenceMap& map, LineReader& input,
                     LineWriter& output, PassObserver& observer) {
  const LinesKeptFor kept(input, output, observer);
  PassCounts counts;
  observer.PassStarted();
  std::string_view line;
  while (input.ReadNextLine(line)) {
    const bool readsAhead = input.LastLineReadsAhead();
    ++counts.linesRead;
    LineReading reading;
    bool read = false;
    if (!JudgeLineOf(rule, map, line, readsAhead, counts.linesRead, reading, read)) {
      output.WriteLine(line, readsAhead);
      observer.LineCopied(line);
      continue;
    }
    const LineFacts facts{readsAhead, input.LastLineIsPlain()};
    observer.MeetConferenceLine(line, facts);
    std::optional<ConfMapRecord> record;
    try {
      record = rule.RecordFor(line, read, map, reading, readsAhead);
    } catch (const Failure& failure) {
      throw LineFailure(failure, counts.linesRead);
    }
    if (!record) {
      // Kept as it was: leaving it out would lose the line from the user's file.
      output.WriteLine(line, readsAhead);
      ++counts.keptUnlisted;
      observer.LineCopied(line);
      continue;
    }
    // The start is written straight into the output; a rest too long for it is
    // written from where it lies.
    const std::string_view rest = Rule::RestOf(line, reading);
    char* const place = output.PlaceFor(kStartRoom, rest.size());
    std::array<char, kStartRoom> held;
    char* const to = place != nullptr ? place : held.data();
    std::size_t startSize = 0;
    try {
      startSize = Rule::WriteStart(to, line, reading, *record);
    } catch (const Failure& failure) {
      throw LineFailure(failure, counts.linesRead);
    }
    ++counts.renumbered;
    if (place != nullptr) {
      // PlaceFor left room for reading ahead past the whole line, whatever the rest.
      output.EndPlacedLine(startSize, rest, readsAhead);
      observer.MeetRebuiltLine(std::string_view(place, startSize + rest.size()), {},
                               {true, facts.plain});
    } else {
      const std::string_view start(to, startSize);
      output.WriteLine(start, rest);
      observer.MeetRebuiltLine(start, rest, {false, facts.plain});
    }
  }
  observer.PassFinished(counts);
  return counts;
}

}  // namespace updater
