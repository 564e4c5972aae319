#pragma once
// The terminal (a console on Windows) gone while the screens run on it.

#include <stdexcept>

namespace updater {

// Thrown by a host when its terminal hangs up or its input ends; it is not a Failure,
// so it leaves the flow instead of being trapped.
struct TerminalLost : std::runtime_error {
  TerminalLost() : std::runtime_error("the terminal went away") {}
};

// The exit status of a run whose terminal went away: 128 + SIGHUP, as a POSIX shell
// reports a hang-up, on every platform.
inline constexpr int kExitTerminalLost = 129;

}  // namespace updater
