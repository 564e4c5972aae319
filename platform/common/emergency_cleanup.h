#pragma once
// What must go when a signal or a console control event ends the process mid-run, such
// as the unfinished new file. The part that makes such a thing adds its clean-up; the
// handlers run them all, knowing nothing of what they remove. Adding and running take
// no lock: a POSIX signal handler may run them, so may the Windows control handler on
// a thread of its own, while the main thread adds one.

namespace updater {

// Must be async-signal-safe on POSIX, and safe to run from another thread on Windows.
using EmergencyCleanup = void (*)() noexcept;

// Adds `cleanup` once, however often it is added. False when there is no room for it.
bool AddEmergencyCleanup(EmergencyCleanup cleanup) noexcept;
// Runs every clean-up added, in the order added.
void RunEmergencyCleanups() noexcept;

}  // namespace updater
