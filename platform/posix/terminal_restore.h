#pragma once
// The terminal given back exactly as found on every way out: the saved modes, the
// sequence that leaves the program's screen, and the signal handlers that restore both
// before a signal ends or stops the process. Everything here that a handler touches is
// prepared beforehand and used with async-signal-safe calls only.

#include <string_view>

namespace updater::terminal {

// Saves the modes of standard input, keeps `leave` for every way out, installs the
// handlers and switches to raw mode. False, with nothing changed, when another caller
// holds the terminal or its modes cannot be read or set.
bool Take(std::string_view leave);
// Replaces the leave sequence while the terminal is taken, with every signal held off
// so a handler sees either the old one or the new one whole.
void SetLeave(std::string_view leave);
// Sends the leave sequence (once since the terminal was last taken), sets the saved
// modes back and removes the handlers. Does nothing when the terminal is not taken.
void GiveBack();
bool Taken();
// Without a terminal to take (a run without screens): the same handlers for every
// signal whose default ends the process. Every ending handler runs the emergency
// clean-ups (emergency_cleanup.h) first, so an unfinished new file goes.
void HandleEndingSignals();

// What the handlers saw since the last call: a continue after a stop, a window resize.
struct SignalNews {
  bool continued = false;
  bool resized = false;
};
SignalNews TakeSignalNews();
// After a continue: whatever ran in between may have changed the modes, so raw mode is
// set again and the leave sequence is owed again.
void Retake();

// The read end of the pipe the handlers write to, so a wait for input wakes up.
int WakeDescriptor();
void DrainWake();

// Writes all of `data` to standard output, retrying after interruptions and short
// writes; gives up quietly when the terminal is gone.
void WriteAll(std::string_view data);
// The same with stops held off: a stop in the middle would send the rest to the
// user's own screen.
void WriteHoldingStops(std::string_view data);

}  // namespace updater::terminal
