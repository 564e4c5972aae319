#include "terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "posix_file_system.h"

namespace updater {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

// Alternate screen, no auto-wrap (a write into the last cell must never scroll),
// bracketed paste.
constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?7l\x1b[?2004h";
// Clearing first leaves a clean screen where the alternate screen is not supported
// (the Linux console); elsewhere it only clears the screen about to be left.
constexpr std::string_view kLeaveStart =
    "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?2004l\x1b[?7h\x1b[?1049l";
constexpr std::string_view kDefaultShape = "\x1b[0 q";
constexpr std::string_view kLinuxDefaultShape = "\x1b[?0c";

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
  char leave[96] = {};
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

void WriteAll(std::string_view data) {
  WriteAllRaw(data.data(), data.size());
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

void WriteHoldingStops(std::string_view data) {
  const StopsHeld held;
  WriteAllRaw(data.data(), data.size());
}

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

// Restores the terminal, then lets the signal do what it did before we came (end the
// process with the signal's status, or reach a sanitizer's handler).
void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RemoveUnfinishedOutput();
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

struct Readiness {
  bool input = false;
  bool wake = false;
};

// Waits up to `timeoutMs` (-1: without end) for bytes from the terminal or the wake
// pipe. select() rather than poll(): macOS's poll() refuses a descriptor for /dev/tty.
// Nothing when interrupted by a signal.
std::optional<Readiness> WaitForInput(int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(kInput, &readable);
  FD_SET(shared.wakeRead, &readable);
  timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = select(std::max(kInput, shared.wakeRead) + 1, &readable, nullptr, nullptr,
                           timeoutMs < 0 ? nullptr : &timeout);
  if (ready < 0 && errno == EINTR) return std::nullopt;
  if (ready < 0) throw TerminalLost();
  return Readiness{FD_ISSET(kInput, &readable) != 0, FD_ISSET(shared.wakeRead, &readable) != 0};
}

void DrainWakePipe() {
  char buffer[64];
  while (read(shared.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

void InstallHandlers() {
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

bool StartsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool TrueColourTerminal() {
  const char* colourTerm = std::getenv("COLORTERM");
  return colourTerm != nullptr &&
         (std::string_view(colourTerm) == "truecolor" || std::string_view(colourTerm) == "24bit");
}

// The Linux console's modifier state, or nothing off a real console.
std::optional<int> ConsoleShiftState() {
#ifdef TIOCLINUX
  char state = 6;
  if (ioctl(kInput, TIOCLINUX, &state) == 0) return static_cast<unsigned char>(state);
#endif
  return std::nullopt;
}

}  // namespace

TerminalHost::~TerminalHost() {
  Restore();
}

std::optional<TerminalSize> TerminalHost::QuerySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

bool TerminalHost::Start() {
  if (active_ || shared.active || !isatty(kInput) || !isatty(kOutput)) return false;
  if (tcgetattr(kInput, &shared.saved) != 0 || !OpenWakePipe()) return false;
  shared.raw = RawMode(shared.saved);
  options_.linuxConsole = StartsWith(std::getenv("TERM"), "linux");
  options_.trueColour = !options_.linuxConsole && TrueColourTerminal();

  std::string leave(kLeaveStart);
  leave.insert(0, options_.linuxConsole ? kLinuxDefaultShape : kDefaultShape);
  shared.leaveLength = std::min(leave.size(), sizeof shared.leave);
  std::memcpy(shared.leave, leave.data(), shared.leaveLength);

  static const bool atExitRegistered = std::atexit(LeaveAtExit) == 0;
  (void)atExitRegistered;
  shared.resized = 0;
  shared.continued = 0;
  DrainWakePipe();
  ListEndingSignals();
  shared.leaveWritten = 0;
  shared.active = 1;
  InstallHandlers();
  if (tcsetattr(kInput, TCSADRAIN, &shared.raw) != 0) {
    shared.active = 0;
    RemoveHandlers();
    return false;
  }
  WriteAll(kEnterSequence);
  active_ = true;
  size_ = QuerySize(kOutput).value_or(TerminalSize{});
  picture_ = {};
  tooSmall_ = !Fits(size_);
  if (tooSmall_) WriteHoldingStops(RenderTooSmallNote(size_, picture_));
  return true;
}

void TerminalHost::Restore() {
  if (!active_) return;
  active_ = false;
  if (shared.active) {
    LeaveTerminal(TCSADRAIN);
    shared.active = 0;
  }
  RemoveHandlers();
  std::string kept;
  for (const std::string& line : keptLines_) kept += GlyphsToUtf8(line) + "\n";
  WriteAll(kept);
  keptLines_.clear();
}

// Acts on the flags the handlers set; cheap enough to call on every frame. The wake
// pipe is drained by the waits that poll it.
void TerminalHost::HandleSignals() {
  if (!active_) return;
  if (shared.continued) {
    shared.continued = 0;
    // Whatever ran in between may have changed the modes and the screen.
    tcsetattr(kInput, TCSADRAIN, &shared.raw);
    shared.leaveWritten = 0;
    WriteAll(kEnterSequence);
    picture_ = {};
    shared.resized = 1;
  }
  if (shared.resized) {
    shared.resized = 0;
    size_ = QuerySize(kOutput).value_or(size_);
    picture_.known = false;
    tooSmall_ = !Fits(size_);
    if (tooSmall_) {
      WriteHoldingStops(RenderTooSmallNote(size_, picture_));
    } else if (lastScreen_ != nullptr) {
      Draw(*lastScreen_);
    }
  }
}

void TerminalHost::Draw(const ScreenState& screen) {
  frameOwed_ = true;
  if (tooSmall_) return;
  WriteHoldingStops(RenderFrame(screen, size_, options_, picture_));
  lastFrame_ = Clock::now();
  frameOwed_ = false;
}

void TerminalHost::Present(const ScreenState& screen, bool urgent) {
  if (!active_) return;
  lastScreen_ = &screen;
  HandleSignals();
  if (!urgent && Clock::now() - lastFrame_ < kFrameInterval) {
    frameOwed_ = true;
    return;
  }
  Draw(screen);
}

void TerminalHost::Bell() {
  if (active_) WriteHoldingStops("\a");
}

void TerminalHost::ReadKeys() {
  char buffer[4096];
  const ssize_t count = read(kInput, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) throw TerminalLost();
  if (count < 0) return;
  std::vector<KeyPress> decoded;
  decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), decoded);
  std::optional<int> shiftState;
  for (KeyPress key : decoded) {
    if (options_.linuxConsole && key.extended) {
      if (!shiftState) shiftState = ConsoleShiftState().value_or(0);
      key = ApplyConsoleModifiers(key, *shiftState);
    }
    keys_.push_back(key);
  }
  // The wait is for the next byte, so it runs from the latest read.
  if (decoder_.Pending()) {
    pendingSince_ = Clock::now();
  } else {
    pendingSince_.reset();
  }
}

int TerminalHost::EscapeWaitLeft() const {
  if (!pendingSince_) return -1;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *pendingSince_);
  return std::max(0, KeyDecoder::kEscapeWaitMs - static_cast<int>(waited.count()));
}

// A lone Esc (or a cut sequence) that no byte followed in time is what it is. The time
// may have run out while the caller was busy: bytes already waiting are read first.
void TerminalHost::ResolveEscapeWait() {
  while (pendingSince_ && EscapeWaitLeft() == 0) {
    const std::optional<Readiness> ready = WaitForInput(0);
    if (ready && !ready->input) break;
    if (ready) ReadKeys();
  }
  if (!pendingSince_ || EscapeWaitLeft() > 0) return;
  std::vector<KeyPress> decoded;
  decoder_.Timeout(decoded);
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  pendingSince_.reset();
}

std::optional<KeyPress> TerminalHost::NextKey(bool wait) {
  if (!active_) return std::nullopt;
  HandleSignals();
  if (frameOwed_ && lastScreen_ != nullptr) Draw(*lastScreen_);
  for (;;) {
    ResolveEscapeWait();
    if (!keys_.empty() && !tooSmall_) {
      const KeyPress key = keys_.front();
      keys_.pop_front();
      return key;
    }
    // Keys typed while the note hides the screen wait until the user can see it again.
    const std::optional<Readiness> ready = WaitForInput(wait ? EscapeWaitLeft() : 0);
    if (ready && ready->wake) {
      DrainWakePipe();
      HandleSignals();
    }
    if (ready && ready->input) {
      ReadKeys();
      continue;
    }
    if (!wait && ready && !ready->wake) {
      ResolveEscapeWait();
      if (!keys_.empty() && !tooSmall_) continue;
      return std::nullopt;
    }
  }
}

void TerminalHost::DiscardPendingKeys() {
  if (!active_) return;
  tcflush(kInput, TCIFLUSH);
  keys_.clear();
  decoder_ = KeyDecoder{};
  pendingSince_.reset();
}

void TerminalHost::Pause(int milliseconds) {
  if (!active_) return;
  if (frameOwed_ && lastScreen_ != nullptr) Draw(*lastScreen_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd wake = {shared.wakeRead, POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left)) > 0) {
      DrainWakePipe();
      HandleSignals();
    }
  }
}

bool TerminalHost::StandardStreamsRedirected() {
  return !isatty(kInput) || !isatty(kOutput);
}

void TerminalHost::KeepAfterExit(const std::vector<std::string>& lines) {
  keptLines_ = lines;
}

}  // namespace updater
