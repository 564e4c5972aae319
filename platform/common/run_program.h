#pragma once
// The process's side of every program, the same on every platform: each platform
// defines it with its own PlatformSide (program_run.h), which does the rest. Windows
// reads the command line from the system, not from argc and argv.

namespace updater {

struct UpdaterProfile;

// Reads the command line (see command_line.h) and does what it asks, returning the
// process exit status. --help and --version print on standard output: 0. A command
// line not understood: one line on standard error, 2. DIR FILE, with or without -n: the
// run without screens of batch_run.h over the current directory, 0 or 1, whatever
// standard input is; nothing but its texts on the streams. No arguments: the updater with
// `profile` on the terminal of standard input and output, over the current directory:
// the flow's own status (0, or 255 after the fatal error report); 1 when there is no
// terminal of at least 80x25, with a message on standard error and nothing else
// touched; 128 + SIGHUP (129, on Windows too) when the terminal went away mid-run.
int RunProgram(const UpdaterProfile& profile, int argc, char** argv);

}  // namespace updater
