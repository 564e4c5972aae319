#include "rewrite_pass.h"

#include <optional>
#include <string>

namespace updater {

namespace {

LineJudgement JudgeLineOf(const LineRule& rule, const ConferenceMap& map, std::string_view line,
                          std::uint64_t lineNumber) {
  try {
    return rule.Judge(line);
  } catch (const Failure& failure) {
    // Nothing can match with an empty map: the line is copied like any other.
    if (map.recordCount() == 0) return {};
    throw LineFailure(failure, lineNumber);
  }
}

}  // namespace

std::optional<RebuiltLine> RenumberLine(const LineRule& rule, const ConferenceMap& map,
                                        std::string_view line, const LineJudgement& judged) {
  return rule.Renumber(line, judged, map);
}

PassCounts RunRewritePass(const LineRule& rule, const ConferenceMap& map, LineReader& input,
                          LineWriter& output, PassObserver& observer) {
  PassCounts counts;
  observer.PassStarted();
  while (!input.AtEnd()) {
    const std::string_view line = input.ReadLine();
    ++counts.linesRead;
    const LineJudgement judged = JudgeLineOf(rule, map, line, counts.linesRead);
    if (!judged.conference) {
      output.WriteLine(line);
      observer.LineCopied(line);
      continue;
    }
    observer.ConferenceLine(line);
    std::optional<RebuiltLine> rebuilt;
    try {
      rebuilt = RenumberLine(rule, map, line, judged);
    } catch (const Failure& failure) {
      throw LineFailure(failure, counts.linesRead);
    }
    if (!rebuilt) {
      // Kept as it was: leaving it out would lose the line from the user's file.
      output.WriteLine(line);
      ++counts.keptUnlisted;
      observer.LineCopied(line);
      continue;
    }
    output.WriteLine(rebuilt->start(), rebuilt->rest);
    ++counts.renumbered;
    observer.LineRebuilt(*rebuilt);
  }
  observer.PassFinished(counts);
  return counts;
}

}  // namespace updater
