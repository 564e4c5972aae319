#pragma once
// The whole program: start-up, intro, the two prompts with their checks, the
// rewrite pass, the final screen and the exit print-out.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conference_map.h"
#include "console.h"
#include "file_system.h"
#include "profile.h"
#include "text_file.h"

namespace updater {

// The one record of a run. Slots 1-3 are the map, the file to update and the new file.
struct FlowState {
  std::string startDirectory;
  std::string mapPath;
  std::string directoryText;
  std::string fileNameText;
  std::optional<ConferenceMap> map;  // slot 1
  std::unique_ptr<InputFile> input;  // slot 2
  std::unique_ptr<LineReader> reader;
  std::unique_ptr<OutputFile> output;  // slot 3
  std::unique_ptr<LineWriter> writer;
  int recordCount = 0;
};

// Runs one updater to its end and returns the process exit status: 0 for every
// orderly end, 255 after the fatal error report.
int UpdateFlow(const UpdaterProfile& profile, Console& console, FileSystem& fileSystem);

// One message screen with ten bells; returns after a key.
void NoticeScreen(Console& console, int bottom, std::string_view subject, std::string_view message,
                  std::span<const std::string_view> extraLines = {});

// Closes the slots (a new file never committed is discarded), clears the screen and
// leaves the two closing lines on rows 22 and 23. Returns the exit status, 0.
int ExitPrintOut(const UpdaterProfile& profile, Console& console, FlowState& state);

// Reports a failure nothing caught and returns the exit status, 255.
int FatalErrorReport(const UpdaterProfile& profile, Console& console, FlowState& state,
                     std::string_view message, int line);

}  // namespace updater
