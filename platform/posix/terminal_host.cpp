#include "terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "cp437.h"
#include "terminal_description.h"
#include "terminal_restore.h"

namespace updater {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// Alternate screen, no auto-wrap (a write into the last cell must never scroll),
// bracketed paste.
constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?7l\x1b[?2004h";
// Clearing first leaves a clean screen where the alternate screen is not supported
// (the Linux console); elsewhere it only clears the screen about to be left.
constexpr std::string_view kLeaveStart =
    "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?2004l\x1b[?7h\x1b[?1049l";
// The cursor style (DECRQSS for DECSCUSR), then primary device attributes, which every
// terminal answers: its answer ends the wait, so a terminal that knows no DECRQSS costs
// one round trip.
constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\\x1b[c";
// Only for a terminal that does not answer at all; a late answer is still taken.
constexpr int kReplyWaitMs = 150;

// The pacing clock need not be precise: a coarse clock costs a few nanoseconds where the
// precise one costs several times that, and its few milliseconds of grain do not matter
// against a frame.
#if defined(CLOCK_MONOTONIC_COARSE)
constexpr clockid_t kPacingClock = CLOCK_MONOTONIC_COARSE;
#elif defined(CLOCK_MONOTONIC_FAST)
constexpr clockid_t kPacingClock = CLOCK_MONOTONIC_FAST;
#else
constexpr clockid_t kPacingClock = CLOCK_MONOTONIC;
#endif

std::int64_t PacingNowMs() {
  timespec now{};
  clock_gettime(kPacingClock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::optional<std::string> OptionalEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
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

// select() rather than poll(): macOS's poll() refuses a descriptor for /dev/tty.
std::optional<ByteSource::Ready> TerminalByteSource::Wait(int timeoutMs) {
  const int wake = terminal::WakeDescriptor();
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(kInput, &readable);
  FD_SET(wake, &readable);
  timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = select(std::max(kInput, wake) + 1, &readable, nullptr, nullptr,
                           timeoutMs < 0 ? nullptr : &timeout);
  if (ready < 0 && errno == EINTR) return std::nullopt;
  if (ready < 0) throw TerminalLost();
  return Ready{FD_ISSET(kInput, &readable) != 0, FD_ISSET(wake, &readable) != 0};
}

std::size_t TerminalByteSource::Read(char* buffer, std::size_t size) {
  const ssize_t count = read(kInput, buffer, size);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) throw TerminalLost();
  return count < 0 ? 0 : static_cast<std::size_t>(count);
}

KeyDecoder::Millis TerminalByteSource::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TerminalHost::TerminalHost()
    : pacer_([this](const ScreenState& screen) { return Draw(screen); }, PacingNowMs),
      input_(source_, {[this] {
                         terminal::DrainWake();
                         CatchUp();
                       },
                       [this](KeyPress key) { return AdjustKey(key); }}) {}

TerminalHost::~TerminalHost() {
  Restore();
}

std::optional<ScreenSize> TerminalHost::QuerySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return ScreenSize{size.ws_col, size.ws_row};
}

// The terminal's own description, where its entry can be found, and what follows from
// it and the environment; without one the built-in key tables serve alone.
void TerminalHost::Describe() {
  term_ = Environment("TERM");
  xterm_ = std::getenv("XTERM_VERSION") != nullptr;
  std::optional<TerminalDescription> description =
      LoadTerminalDescription(term_, {OptionalEnvironment("TERMINFO"), OptionalEnvironment("HOME"),
                                      OptionalEnvironment("TERMINFO_DIRS")});
  if (description) description = WithNormalCursorKeys(std::move(*description));
  options_.linuxConsole = term_.starts_with("linux");
  options_.trueColour =
      !options_.linuxConsole &&
      UseTrueColour({term_, Environment("COLORTERM"), std::getenv("STY") != nullptr,
                     std::getenv("TMUX") != nullptr, description && description->directColour});
  enter_ = std::string(kEnterSequence);
  keypadLocal_.clear();
  if (!description) return;
  for (const TerminalDescription::KeyString& key : description->keys) {
    input_.AddKeyString(key.bytes, key.key);
  }
  enter_.insert(0, description->keypadTransmit);
  keypadLocal_ = description->keypadLocal;
}

std::string TerminalHost::LeaveSequence() const {
  return keypadLocal_ + CursorRestore({input_.replies().cursorStyle, term_, xterm_}) +
         std::string(kLeaveStart);
}

// A cursor style reported, in time or late, is what the leave sequence restores.
void TerminalHost::NoteCursorReport() {
  if (cursorReported_ || !input_.replies().cursorStyle) return;
  cursorReported_ = true;
  terminal::SetLeave(LeaveSequence());
}

bool TerminalHost::Start() {
  if (active_ || terminal::Taken() || !isatty(kInput) || !isatty(kOutput)) return false;
  Describe();
  if (!terminal::Take(LeaveSequence())) return false;
  // The Linux console knows neither request and has its own cursor codes.
  terminal::WriteAll(options_.linuxConsole ? enter_ : enter_ + std::string(kCursorStyleQuery));
  active_ = true;
  if (!options_.linuxConsole) {
    input_.AwaitDeviceAttributes(kReplyWaitMs);
    NoteCursorReport();
  }
  size_ = QuerySize(kOutput).value_or(ScreenSize{});
  picture_ = {};
  tooSmall_ = !Fits(size_);
  input_.SetScreenSeen(!tooSmall_);
  if (tooSmall_) terminal::WriteHoldingStops(RenderTooSmallNote(size_, picture_));
  return true;
}

void TerminalHost::Restore() {
  if (!active_) return;
  active_ = false;
  terminal::GiveBack();
  std::string kept;
  for (const std::string& line : keptLines_) kept += GlyphsToUtf8(line) + "\n";
  terminal::WriteAll(kept);
  keptLines_.clear();
}

// Acts on what the handlers saw; cheap enough to call on every frame. The wake pipe is
// drained by the waits that poll it.
void TerminalHost::HandleSignals() {
  if (!active_) return;
  const terminal::SignalNews news = terminal::TakeSignalNews();
  if (news.continued) {
    // Whatever ran in between may have changed the modes and the screen.
    terminal::Retake();
    terminal::WriteAll(enter_);
    picture_ = {};
  }
  if (news.continued || news.resized) Resized();
}

// Acts on what the handlers saw, then draws the frame that left owed.
void TerminalHost::CatchUp() {
  HandleSignals();
  pacer_.DrawOwed();
}

void TerminalHost::Resized() {
  size_ = QuerySize(kOutput).value_or(size_);
  picture_.known = false;
  tooSmall_ = !Fits(size_);
  // Keys typed while the note hides the screen would answer a screen nobody has seen.
  input_.SetScreenSeen(!tooSmall_);
  if (tooSmall_) terminal::WriteHoldingStops(RenderTooSmallNote(size_, picture_));
  pacer_.Owe();
}

// The signals are looked at as often as the clock is, so the frame fits the terminal
// as it is now.
bool TerminalHost::Draw(const ScreenState& screen) {
  HandleSignals();
  if (tooSmall_) return false;
  terminal::WriteHoldingStops(RenderFrame(screen, size_, options_, picture_));
  return true;
}

void TerminalHost::Present(const ScreenState& screen, Urgency urgency) {
  if (active_) pacer_.Present(screen, urgency);
}

void TerminalHost::Bell() {
  if (active_) terminal::WriteHoldingStops("\a");
}

KeyPress TerminalHost::AdjustKey(KeyPress key) const {
  if (!options_.linuxConsole || !key.extended) return key;
  return ApplyConsoleModifiers(key, ConsoleShiftState().value_or(0));
}

std::optional<KeyPress> TerminalHost::NextKey(KeyWait wait) {
  if (!active_) return std::nullopt;
  CatchUp();
  NoteCursorReport();
  const std::optional<KeyPress> key = input_.Next(wait);
  NoteCursorReport();
  return key;
}

void TerminalHost::DiscardPendingKeys() {
  if (!active_) return;
  tcflush(kInput, TCIFLUSH);
  input_.Clear();
}

void TerminalHost::Pause(int milliseconds) {
  if (!active_) return;
  pacer_.DrawOwed();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return;
    pollfd wake = {terminal::WakeDescriptor(), POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left)) > 0) {
      terminal::DrainWake();
      CatchUp();
    }
  }
}

bool TerminalHost::NobodyCanAnswerKeys() {
  return !isatty(kInput) || !isatty(kOutput);
}

void TerminalHost::KeepAfterExit(const std::vector<std::string>& lines) {
  keptLines_ = lines;
}

}  // namespace updater
