/*
 * Hands single-line and whole-file renumbering to the given rule; a Failure thrown there reaches
 * the caller unchanged.
 */
#include "rewrite_pass.h"

#include <optional>

namespace updater {

std::optional<RebuiltLine> RenumberLine(const LineRule& rule, const ConferenceMap& map,
                                        std::string_view line, const LineJudgement& judged) {
  return rule.Renumber(line, judged, map);
}

PassCounts RunRewritePass(const LineRule& rule, const ConferenceMap& map, LineReader& input,
                          LineWriter& output, PassObserver& observer) {
  // The rule is picked once per file here, not once per line.
  return rule.Pass(map, input, output, observer);
}

}  // namespace updater
