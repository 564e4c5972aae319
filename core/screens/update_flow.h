#pragma once
// The whole program on screen: start-up, intro, the two prompts with their checks,
// the rewrite pass, the final screen and the exit print-out. The checks and the
// opening themselves are flow_checks.h's, shared with the run without screens.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console.h"
#include "file_system.h"
#include "flow_checks.h"
#include "profile.h"

namespace updater {

// The same, and on screen it must leave the file-name field a cell ("Path Too Long!").
std::optional<Notice> CheckDirectory(FileSystem& fileSystem, const FlowState& state);

// Runs one updater to its end and returns the process exit status: 0 for every
// orderly end, 255 after the fatal error report.
int UpdateFlow(const UpdaterProfile& profile, Console& console, FileSystem& fileSystem);

// One message screen with ten bells; returns after a key.
void NoticeScreen(Console& console, int bottom, std::string_view subject, std::string_view message,
                  std::span<const std::string_view> extraLines = {});

// Closes the files, clears the screen and leaves the two closing lines on rows 22
// and 23. Returns the exit status, 0.
int ExitPrintOut(const UpdaterProfile& profile, Console& console, FlowState& state);

// Reports a failure nothing caught and returns the exit status, 255.
int FatalErrorReport(const UpdaterProfile& profile, Console& console, FlowState& state,
                     std::string_view message, int line);

}  // namespace updater
