#pragma once
// The process's side of every program: the updater run on the process's own terminal
// over the current directory.

#include "profile.h"

namespace updater {

// Runs the updater with `profile` on the terminal of standard input and output and
// returns the process exit status: the flow's own (0, or 255 after the fatal error
// report); 1 when there is no terminal of at least 80x25, with a message on standard
// error and nothing else touched; 128 + SIGHUP when the terminal went away mid-run.
int UpdateFlow(const UpdaterProfile& profile);

}  // namespace updater
