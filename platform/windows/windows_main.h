#pragma once
// The process's side of every program on Windows: the updater run on the process's
// own console over the current directory.

#include "profile.h"

namespace updater {

// Runs the updater with `profile` on the console of standard input and output and
// returns the process exit status: the flow's own (0, or 255 after the fatal error
// report); 1 when there is no console window of at least 80x25, with a message on
// standard error and nothing else touched; 129 when the console went away mid-run.
// The command line is not read yet.
int RunProgram(const UpdaterProfile& profile, int argc, char** argv);

}  // namespace updater
