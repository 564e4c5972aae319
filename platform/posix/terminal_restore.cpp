#include "terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "emergency_cleanup.h"

namespace updater::terminal {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// Signals whose default action ends the process: each restores the terminal first.
// The real-time signals, whose numbers are known only at run time, come after these.
constexpr int kFixedEndingSignals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV,
    SIGBUS,    SIGFPE, SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ,
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef __linux__  // elsewhere SIGIO is discarded by default
#if defined(SIGIO)
    SIGIO,
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
constexpr int kFixedEndingCount = static_cast<int>(std::size(kFixedEndingSignals));
constexpr int kMaxEndingCount = kFixedEndingCount + 64;

// Everything a signal handler touches: prepared before the terminal is taken, read
// there with async-signal-safe calls only.
struct SignalShared {
  volatile sig_atomic_t active = 0;
  // The leave sequence has been written since the terminal was last entered: leaving
  // again only resets the modes, so the user's own screen is not cleared.
  volatile sig_atomic_t leaveWritten = 0;
  termios saved{};
  termios raw{};
  char leave[192] = {};
  std::size_t leaveLength = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  int endingSignals[kMaxEndingCount] = {};
  int endingCount = 0;
  struct sigaction previous[kMaxEndingCount] = {};
  bool installed[kMaxEndingCount] = {};
  struct sigaction previousStop {};
  bool stopInstalled = false;
  struct sigaction previousWinch {};
  struct sigaction previousCont {};
};

SignalShared shared;

// Writes all of `data`, retrying after interruptions and short writes; gives up
// quietly when the terminal is gone. Async-signal-safe.
void WriteAllRaw(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(kOutput, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(kOutput, &writable);
      timeval patience = {1, 0};
      if (select(kOutput + 1, nullptr, &writable, nullptr, &patience) <= 0) return;
    } else {
      return;
    }
  }
}

// The terminal back as found, from anywhere, a signal handler included. Callers clear
// `shared.active` only after this returns, so a signal landing meanwhile leaves again.
void LeaveTerminal(int when) {
  if (!shared.leaveWritten) {
    WriteAllRaw(shared.leave, shared.leaveLength);
    shared.leaveWritten = 1;
  }
  tcsetattr(kInput, when, &shared.saved);
}

// A stop taken in the middle of a write would send the rest to the user's own screen.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t previous_{};
};

void Wake() {
  if (shared.wakeWrite < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(shared.wakeWrite, &byte, 1);
}

int EndingIndex(int signal) {
  for (int i = 0; i < shared.endingCount; ++i) {
    if (shared.endingSignals[i] == signal) return i;
  }
  return -1;
}

void ListEndingSignals() {
  int count = 0;
  for (const int signal : kFixedEndingSignals) shared.endingSignals[count++] = signal;
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && count < kMaxEndingCount; ++signal) {
    shared.endingSignals[count++] = signal;
  }
#endif
  shared.endingCount = count;
}

// Removes what must not outlive the run, restores the terminal, then lets the signal do
// what it did before we came (end the process with the signal's status, or reach a
// sanitizer's handler).
void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RunEmergencyCleanups();
  if (shared.active) {
    LeaveTerminal(TCSANOW);
    shared.active = 0;
  }
  const int index = EndingIndex(signal);
  if (index >= 0) sigaction(signal, &shared.previous[index], nullptr);
  raise(signal);  // blocked until this handler returns
  errno = savedErrno;
}

// A stop sent from outside (Ctrl+Z is a key here): the user's terminal while stopped.
void OnStop(int) {
  const int savedErrno = errno;
  const bool wasActive = shared.active != 0;
  if (wasActive) {
    LeaveTerminal(TCSANOW);
    shared.active = 0;
  }
  struct sigaction ours {};
  sigaction(SIGTSTP, &shared.previousStop, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasActive) {
    shared.active = 1;
    shared.continued = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  shared.continued = 1;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  shared.resized = 1;
  Wake();
  errno = savedErrno;
}

// For exit() called from anywhere while the terminal is ours.
void LeaveAtExit() {
  if (!shared.active) return;
  LeaveTerminal(TCSADRAIN);
  shared.active = 0;
}

bool OpenWakePipe() {
  if (shared.wakeRead >= 0) return true;
  int ends[2];
  if (pipe(ends) != 0) return false;
  if (ends[0] >= FD_SETSIZE || ends[1] >= FD_SETSIZE) {  // select() could not watch it
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  for (int end : ends) {
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  shared.wakeRead = ends[0];
  shared.wakeWrite = ends[1];
  return true;
}

void InstallEndingHandlers() {
  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  sigfillset(&ending.sa_mask);
  for (int i = 0; i < shared.endingCount; ++i) {
    struct sigaction current {};
    shared.installed[i] = false;
    if (sigaction(shared.endingSignals[i], nullptr, &current) != 0) continue;
    // A signal the user chose to ignore (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    shared.installed[i] = sigaction(shared.endingSignals[i], &ending, &shared.previous[i]) == 0;
  }
}

void InstallHandlers() {
  InstallEndingHandlers();
  struct sigaction other {};
  sigemptyset(&other.sa_mask);
  other.sa_flags = SA_RESTART;
  other.sa_handler = OnStop;
  struct sigaction currentStop {};
  sigaction(SIGTSTP, nullptr, &currentStop);
  // Without job control the shell ignores stops for us; so do we.
  shared.stopInstalled = currentStop.sa_handler != SIG_IGN;
  if (shared.stopInstalled) sigaction(SIGTSTP, &other, &shared.previousStop);
  other.sa_handler = OnContinue;
  sigaction(SIGCONT, &other, &shared.previousCont);
  other.sa_handler = OnResize;
  sigaction(SIGWINCH, &other, &shared.previousWinch);
}

void RemoveHandlers() {
  for (int i = 0; i < shared.endingCount; ++i) {
    if (shared.installed[i]) sigaction(shared.endingSignals[i], &shared.previous[i], nullptr);
    shared.installed[i] = false;
  }
  if (shared.stopInstalled) sigaction(SIGTSTP, &shared.previousStop, nullptr);
  shared.stopInstalled = false;
  sigaction(SIGCONT, &shared.previousCont, nullptr);
  sigaction(SIGWINCH, &shared.previousWinch, nullptr);
}

// No echo, no line editing, no signals from Ctrl+C/Z/\ and no flow control from
// Ctrl+S/Q: every key reaches the program. Output processing stays as it was.
termios RawMode(termios settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void KeepLeave(std::string_view leave) {
  shared.leaveLength = std::min(leave.size(), sizeof shared.leave);
  std::memcpy(shared.leave, leave.data(), shared.leaveLength);
}

}  // namespace

bool Take(std::string_view leave) {
  if (shared.active) return false;
  if (tcgetattr(kInput, &shared.saved) != 0 || !OpenWakePipe()) return false;
  shared.raw = RawMode(shared.saved);
  KeepLeave(leave);

  static const bool atExitRegistered = std::atexit(LeaveAtExit) == 0;
  (void)atExitRegistered;
  shared.resized = 0;
  shared.continued = 0;
  DrainWake();
  ListEndingSignals();
  shared.leaveWritten = 0;
  shared.active = 1;
  InstallHandlers();
  if (tcsetattr(kInput, TCSADRAIN, &shared.raw) != 0) {
    shared.active = 0;
    RemoveHandlers();
    return false;
  }
  return true;
}

void SetLeave(std::string_view leave) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  KeepLeave(leave);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void GiveBack() {
  if (shared.active) {
    LeaveTerminal(TCSADRAIN);
    shared.active = 0;
  }
  RemoveHandlers();
}

bool Taken() {
  return shared.active != 0;
}

void HandleEndingSignals() {
  if (shared.active) return;
  ListEndingSignals();
  InstallEndingHandlers();
}

SignalNews TakeSignalNews() {
  SignalNews news;
  if (shared.continued) {
    shared.continued = 0;
    news.continued = true;
  }
  if (shared.resized) {
    shared.resized = 0;
    news.resized = true;
  }
  return news;
}

void Retake() {
  tcsetattr(kInput, TCSADRAIN, &shared.raw);
  shared.leaveWritten = 0;
}

int WakeDescriptor() {
  return shared.wakeRead;
}

void DrainWake() {
  char buffer[64];
  while (read(shared.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

void WriteAll(std::string_view data) {
  WriteAllRaw(data.data(), data.size());
}

void WriteHoldingStops(std::string_view data) {
  const StopsHeld held;
  WriteAllRaw(data.data(), data.size());
}

}  // namespace updater::terminal
