#pragma once
// The copy of the file to update into the new file, conference lines renumbered,
// with the old and new lines shown as it goes; and the final screen after it.

#include <string_view>

#include "conference_map.h"
#include "console.h"
#include "profile.h"
#include "text_file.h"

namespace updater {

// Copies every line of `input` to `output` in order. A conference line that a map
// record matches is written rebuilt; every other line, an unmatched conference line
// included, is written unchanged. Throws Failure for a line that cannot be read,
// written or whose number is refused.
void RunRewritePass(const UpdaterProfile& profile, Console& console, const ConferenceMap& map,
                    LineReader& input, LineWriter& output);

// Names the new file and waits for a key.
void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText);

}  // namespace updater
