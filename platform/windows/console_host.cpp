#include "console_host.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "console_keys.h"
#include "cp437.h"
#include "emergency_cleanup.h"

namespace updater {

namespace {

constexpr DWORD kEventsPerRead = 64;
constexpr DWORD kTooSmallRecheckMs = 250;
// A colour adapter's cell: scan lines 0-7.
constexpr int kCursorBottomLine = 7;

// Everything the control handler touches, which runs on a thread of its own: set
// before the console is taken, read there without locks.
struct ConsoleShared {
  std::atomic<bool> active{false};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE userOutput = INVALID_HANDLE_VALUE;
  HANDLE ownOutput = INVALID_HANDLE_VALUE;
  DWORD savedInputMode = 0;
  UINT savedInputCodePage = 0;
  UINT savedOutputCodePage = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
};

ConsoleShared shared;

// Our buffer left blank, its cursor where the user's is: a console that shows only
// what changed between buffers (wine's on a terminal) then leaves nothing of ours.
void BlankOwnBuffer() noexcept {
  CONSOLE_SCREEN_BUFFER_INFO user{};
  CONSOLE_SCREEN_BUFFER_INFO own{};
  if (!GetConsoleScreenBufferInfo(shared.userOutput, &user) ||
      !GetConsoleScreenBufferInfo(shared.ownOutput, &own)) {
    return;
  }
  const DWORD cells = static_cast<DWORD>(own.dwSize.X) * static_cast<DWORD>(own.dwSize.Y);
  DWORD written = 0;
  FillConsoleOutputAttribute(shared.ownOutput, user.wAttributes, cells, {0, 0}, &written);
  FillConsoleOutputCharacterW(shared.ownOutput, L' ', cells, {0, 0}, &written);
  const COORD cursor{static_cast<SHORT>(user.dwCursorPosition.X - user.srWindow.Left),
                     static_cast<SHORT>(user.dwCursorPosition.Y - user.srWindow.Top)};
  SetConsoleCursorPosition(shared.ownOutput, cursor);
}

// The user's buffer back on screen with the input mode and code pages found. Every
// call here is unicode, so no code page is set; one a crashing library set goes back.
void GiveBackConsole() noexcept {
  if (!shared.active.exchange(false)) return;
  BlankOwnBuffer();
  SetConsoleActiveScreenBuffer(shared.userOutput);
  SetConsoleMode(shared.input, shared.savedInputMode);
  if (shared.savedInputCodePage != 0) SetConsoleCP(shared.savedInputCodePage);
  if (shared.savedOutputCodePage != 0) SetConsoleOutputCP(shared.savedOutputCodePage);
}

// Ctrl+C (a key while the console is ours), Ctrl+Break, the close button, log-off and
// shut-down: released, then the system's own handling ends the process.
BOOL WINAPI OnControl(DWORD event) {
  WindowsConsoleHost::ReleaseForControlEvent(event);
  return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  RunEmergencyCleanups();
  GiveBackConsole();
  return shared.previousFilter != nullptr ? shared.previousFilter(exception)
                                          : EXCEPTION_CONTINUE_SEARCH;
}

// For exit() called from anywhere while the console is ours.
void GiveBackAtExit() {
  GiveBackConsole();
}

std::optional<ScreenSize> WindowOf(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  return ScreenSize{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
}

COORD AsCoord(ScreenSize size) {
  return {static_cast<SHORT>(size.columns), static_cast<SHORT>(size.rows)};
}

void WriteCells(HANDLE output, const std::vector<CHAR_INFO>& cells, ScreenSize cellsSize,
                COORD at) {
  SMALL_RECT region{at.X, at.Y, static_cast<SHORT>(at.X + cellsSize.columns - 1),
                    static_cast<SHORT>(at.Y + cellsSize.rows - 1)};
  WriteConsoleOutputW(output, cells.data(), AsCoord(cellsSize), {0, 0}, &region);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

void WindowsConsoleHost::ReleaseForControlEvent(DWORD) noexcept {
  RunEmergencyCleanups();
  GiveBackConsole();
}

void WindowsConsoleHost::InstallControlHandling() {
  SetConsoleCtrlHandler(OnControl, TRUE);
  shared.previousFilter = SetUnhandledExceptionFilter(OnCrash);
}

void WindowsConsoleHost::RemoveControlHandling() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  SetUnhandledExceptionFilter(shared.previousFilter);
}

std::optional<ScreenSize> WindowsConsoleHost::QueryWindow() {
  return WindowOf(GetStdHandle(STD_OUTPUT_HANDLE));
}

WindowsConsoleHost::WindowsConsoleHost()
    : pacer_([this](const ScreenState& screen) { return Draw(screen); }) {}

WindowsConsoleHost::~WindowsConsoleHost() {
  Restore();
}

bool WindowsConsoleHost::Start() {
  if (active_ || shared.active) return false;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inputMode = 0;
  if (!IsConsole(output) || !GetConsoleMode(input, &inputMode)) return false;
  const std::optional<ScreenSize> window = WindowOf(output);
  if (!window) return false;
  buffer_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer_ == INVALID_HANDLE_VALUE) return false;
  SetConsoleScreenBufferSize(buffer_, AsCoord(BufferFor(*window)));
  // Processed output keeps the bell a bell; no wrapping, no escape sequences.
  SetConsoleMode(buffer_, ENABLE_PROCESSED_OUTPUT);

  shared.input = input;
  // A handle of its own on the buffer shown now: a standard output handle may follow
  // whichever buffer is active (it does under wine), which would lose the way back.
  shared.userOutput =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (shared.userOutput == INVALID_HANDLE_VALUE) shared.userOutput = output;
  shared.ownOutput = buffer_;
  shared.savedInputMode = inputMode;
  shared.savedInputCodePage = GetConsoleCP();
  shared.savedOutputCodePage = GetConsoleOutputCP();
  static const bool atExitRegistered = std::atexit(GiveBackAtExit) == 0;
  (void)atExitRegistered;
  shared.active = true;
  InstallControlHandling();
  // No processed input: Ctrl+C is a key. No line input, no echo; size changes reported.
  const DWORD raw = (inputMode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)) |
                    ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
  if (!SetConsoleMode(input, raw) || !SetConsoleActiveScreenBuffer(buffer_)) {
    GiveBackConsole();
    RemoveControlHandling();
    CloseHandle(buffer_);
    buffer_ = INVALID_HANDLE_VALUE;
    if (shared.userOutput != output) CloseHandle(shared.userOutput);
    return false;
  }
  active_ = true;
  size_ = {0, 0};
  window_ = {0, 0};
  full_ = true;
  CheckWindow();
  if (tooSmall_) ShowNote();
  return true;
}

void WindowsConsoleHost::Restore() {
  if (!active_) return;
  active_ = false;
  GiveBackConsole();
  RemoveControlHandling();
  CloseHandle(buffer_);
  buffer_ = INVALID_HANDLE_VALUE;
  std::wstring kept;
  for (const std::string& line : keptLines_) {
    for (const char c : line) {
      kept += static_cast<wchar_t>(GlyphCodePoint(static_cast<std::uint8_t>(c)));
    }
    kept += L"\r\n";
  }
  DWORD written = 0;
  if (!kept.empty()) {
    WriteConsoleW(shared.userOutput, kept.data(), static_cast<DWORD>(kept.size()), &written,
                  nullptr);
  }
  keptLines_.clear();
  if (shared.userOutput != GetStdHandle(STD_OUTPUT_HANDLE)) CloseHandle(shared.userOutput);
}

// The buffer follows the window, so a larger window shows the screen in the middle; it
// never gets smaller than the screen, or a console that keeps windows within their
// buffer could not be enlarged again. A window too small shows the note instead.
void WindowsConsoleHost::CheckWindow() {
  const std::optional<ScreenSize> window = WindowOf(buffer_);
  if (!window) return;
  const ScreenSize wanted = BufferFor(*window);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer_, &info);
  if (info.dwSize.X != wanted.columns || info.dwSize.Y != wanted.rows) {
    SetConsoleScreenBufferSize(buffer_, AsCoord(wanted));
  }
  if (wanted == size_ && *window == window_) return;
  size_ = wanted;
  window_ = *window;
  tooSmall_ = !Fits(window_);
  full_ = true;
}

// The note in the window, which is kept at the top left of the buffer meanwhile.
void WindowsConsoleHost::ShowNote() {
  const SMALL_RECT view{0, 0, static_cast<SHORT>(window_.columns - 1),
                        static_cast<SHORT>(window_.rows - 1)};
  SetConsoleWindowInfo(buffer_, TRUE, &view);
  const CONSOLE_CURSOR_INFO hidden{1, FALSE};
  SetConsoleCursorInfo(buffer_, &hidden);
  WriteCells(buffer_, TooSmallCells(window_), window_, {0, 0});
  full_ = false;
}

bool WindowsConsoleHost::Draw(const ScreenState& screen) {
  CheckWindow();
  if (tooSmall_) {
    if (full_) ShowNote();
    return false;
  }
  if (screen.border != border_) full_ = true;
  if (!screen.cursorVisible) {
    const CONSOLE_CURSOR_INFO cursor = CursorInfo(screen, kCursorBottomLine);
    SetConsoleCursorInfo(buffer_, &cursor);
  }
  if (full_) {
    WriteCells(buffer_, BufferCells(screen, size_), size_, {0, 0});
  } else {
    WriteCells(buffer_, ScreenCells(screen), ScreenSize{}, ScreenOrigin(size_));
  }
  full_ = false;
  border_ = screen.border;
  if (screen.cursorVisible) {
    SetConsoleCursorPosition(buffer_, CursorPosition(screen, size_));
    const CONSOLE_CURSOR_INFO cursor = CursorInfo(screen, kCursorBottomLine);
    SetConsoleCursorInfo(buffer_, &cursor);
  }
  return true;
}

void WindowsConsoleHost::Present(const ScreenState& screen, Urgency urgency) {
  if (active_) pacer_.Present(screen, urgency);
}

void WindowsConsoleHost::Bell() {
  DWORD written = 0;
  if (active_) WriteConsoleW(buffer_, L"\a", 1, &written, nullptr);
}

void WindowsConsoleHost::ReadEvents() {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(shared.input, &waiting)) throw TerminalLost();
    if (waiting == 0) return;
    INPUT_RECORD records[kEventsPerRead];
    DWORD count = 0;
    if (!ReadConsoleInputW(shared.input, records, std::min(waiting, kEventsPerRead), &count)) {
      throw TerminalLost();
    }
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        pacer_.Owe();
        pacer_.DrawOwed();
      }
      if (record.EventType != KEY_EVENT) continue;
      const std::optional<KeyPress> key = KeyFromEvent(record.Event.KeyEvent);
      if (!key) continue;
      const int repeat = std::max<int>(1, record.Event.KeyEvent.wRepeatCount);
      for (int n = 0; n < repeat; ++n) keys_.push_back(*key);
    }
  }
}

std::optional<KeyPress> WindowsConsoleHost::NextKey(KeyWait wait) {
  if (!active_) return std::nullopt;
  pacer_.DrawOwed();
  for (;;) {
    ReadEvents();
    // Keys typed while the note hides the screen wait until the user can see it again.
    if (!keys_.empty() && !tooSmall_) {
      const KeyPress key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (wait == KeyWait::kPoll) return std::nullopt;
    // A window resized within its buffer sends no event: while the note shows, the size
    // is looked at now and then.
    const DWORD patience = tooSmall_ ? kTooSmallRecheckMs : INFINITE;
    const DWORD woken = WaitForSingleObject(shared.input, patience);
    if (woken != WAIT_OBJECT_0 && woken != WAIT_TIMEOUT) throw TerminalLost();
    if (tooSmall_) pacer_.DrawOwed();
  }
}

void WindowsConsoleHost::DiscardPendingKeys() {
  if (!active_) return;
  FlushConsoleInputBuffer(shared.input);
  keys_.clear();
}

void WindowsConsoleHost::Pause(int milliseconds) {
  if (!active_) return;
  pacer_.DrawOwed();
  Sleep(static_cast<DWORD>(std::max(0, milliseconds)));
}

bool WindowsConsoleHost::NobodyCanAnswerKeys() {
  return !IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || !IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void WindowsConsoleHost::KeepAfterExit(const std::vector<std::string>& lines) {
  keptLines_ = lines;
}

}  // namespace updater
