#pragma once
// The pass's loop for one rule's own type: each rule's Pass runs it, so that the calls
// the pass makes on every line reach the rule directly, with nothing virtual between.

#include <optional>

#include "rewrite_pass.h"

namespace updater {

template <typename Rule>
LineJudgement JudgeLineOf(const Rule& rule, const ConferenceMap& map, std::string_view line,
                          std::uint64_t lineNumber) {
  try {
    return rule.Rule::Judge(line);
  } catch (const Failure& failure) {
    // Nothing can match with an empty map: the line is copied like any other.
    if (map.recordCount() == 0) return {};
    throw LineFailure(failure, lineNumber);
  }
}

template <typename Rule>
PassCounts RunPassOf(const Rule& rule, const ConferenceMap& map, LineReader& input,
                     LineWriter& output, PassObserver& observer) {
  PassCounts counts;
  observer.PassStarted();
  while (!input.AtEnd()) {
    const std::string_view line = input.ReadLine();
    const bool readsAhead = input.LastLineReadsAhead();
    ++counts.linesRead;
    const LineJudgement judged = JudgeLineOf(rule, map, line, counts.linesRead);
    if (!judged.conference) {
      output.WriteLine(line, readsAhead);
      observer.LineCopied(line);
      continue;
    }
    observer.ConferenceLine(line);
    std::optional<RebuiltLine> rebuilt;
    try {
      rebuilt = rule.Rule::Renumber(line, judged, map);
    } catch (const Failure& failure) {
      throw LineFailure(failure, counts.linesRead);
    }
    if (!rebuilt) {
      // Kept as it was: leaving it out would lose the line from the user's file.
      output.WriteLine(line, readsAhead);
      ++counts.keptUnlisted;
      observer.LineCopied(line);
      continue;
    }
    output.WriteLine(rebuilt->startBytes, rebuilt->startSize, rebuilt->rest, readsAhead);
    ++counts.renumbered;
    observer.LineRebuilt(*rebuilt);
  }
  observer.PassFinished(counts);
  return counts;
}

}  // namespace updater
