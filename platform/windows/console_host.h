#pragma once
// The console host on Windows: the program's own screen buffer drawn with the classic
// console calls, keys read as console input events, and the user's buffer, input mode,
// code pages and cursor given back on every way out, console control events included.

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "console_frame.h"
#include "frame_pacer.h"
#include "host.h"
#include "screen_size.h"
#include "terminal_lost.h"

namespace updater {

class WindowsConsoleHost : public ConsoleHost {
 public:
  WindowsConsoleHost();
  ~WindowsConsoleHost() override;
  WindowsConsoleHost(const WindowsConsoleHost&) = delete;
  WindowsConsoleHost& operator=(const WindowsConsoleHost&) = delete;

  // Takes the console: a screen buffer of its own, raw key input, the control handler.
  // False, with nothing changed, when standard input or output is no console or
  // another host holds it.
  bool Start();
  // Gives the console back as it was found, then writes the kept lines to the user's
  // buffer. Safe to call more than once; the destructor calls it.
  void Restore();

  void Present(const ScreenState& screen, Urgency urgency) override;
  void Bell() override;
  std::optional<KeyPress> NextKey(KeyWait wait) override;
  void DiscardPendingKeys() override;
  void Pause(int milliseconds) override;
  bool NobodyCanAnswerKeys() override;
  bool MonochromeDisplay() override { return false; }
  void KeepAfterExit(const std::vector<std::string>& lines) override;

  // The visible window of the user's buffer on standard output, or nothing when it is
  // no console.
  static std::optional<ScreenSize> QueryWindow();

  // What the control handler does for `event` before the process ends: the emergency
  // clean-ups run (an unfinished new file goes) and the console given back. Exposed
  // for the tests.
  static void ReleaseForControlEvent(DWORD event) noexcept;
  // The control handler (Ctrl+C, Ctrl+Break, close, log-off, shut-down) and the crash
  // filter, which release as above and let the process end as it would have. Start
  // installs them; a run without screens installs them itself.
  static void InstallControlHandling();
  static void RemoveControlHandling();

 private:
  void CheckWindow();
  void ShowNote();
  bool Draw(const ScreenState& screen);
  void ReadEvents();

  bool active_ = false;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  ScreenSize size_{};    // of the buffer
  ScreenSize window_{};  // the part of it the console shows
  bool tooSmall_ = false;
  bool full_ = true;  // the next frame paints the whole buffer, border included
  int border_ = -1;
  FramePacer pacer_;
  std::deque<KeyPress> keys_;
  std::vector<std::string> keptLines_;
};

}  // namespace updater
