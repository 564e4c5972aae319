#pragma once
// The whole program: start-up, intro, the two prompts with their checks, the
// rewrite pass, the final screen and the exit print-out.

#include "console.h"
#include "file_system.h"
#include "profile.h"

namespace updater {

// Runs one updater to its end and returns the process exit status: 0 for every
// orderly end, 255 after the fatal error report.
int UpdateFlow(const UpdaterProfile& profile, Console& console, FileSystem& fileSystem);

}  // namespace updater
