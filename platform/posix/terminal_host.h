#pragma once
// The console host over the process's own terminal (standard input and output): raw
// keyboard, the alternate screen, frames drawn by the renderer, and the terminal given
// back exactly as found on every way out, signals included.

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "host.h"
#include "key_decoder.h"
#include "renderer.h"

namespace updater {

// Thrown by NextKey when the terminal hangs up or its input ends; it is not a Failure,
// so it leaves the flow instead of being trapped.
struct TerminalLost : std::runtime_error {
  TerminalLost() : std::runtime_error("the terminal hung up") {}
};

class TerminalHost : public ConsoleHost {
 public:
  TerminalHost() = default;
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes the terminal: raw mode, the alternate screen, the signal handlers. False, with
  // nothing changed, when standard input or output is not a terminal or another host
  // holds it.
  bool Start();
  // Gives the terminal back as it was found, then prints the kept lines on the user's
  // screen. Safe to call more than once; the destructor calls it.
  void Restore();

  void Present(const ScreenState& screen, bool urgent) override;
  void Bell() override;
  std::optional<KeyPress> NextKey(bool wait) override;
  void DiscardPendingKeys() override;
  void Pause(int milliseconds) override;
  bool StandardStreamsRedirected() override;
  void KeepAfterExit(const std::vector<std::string>& lines) override;

  // The size of the terminal on `fd`, or nothing when it cannot tell.
  static std::optional<TerminalSize> QuerySize(int fd);

 private:
  using Clock = std::chrono::steady_clock;

  void HandleSignals();
  void Draw(const ScreenState& screen);
  void ReadKeys();
  void ResolveEscapeWait();
  int EscapeWaitLeft() const;

  bool active_ = false;
  RenderOptions options_{};
  TerminalSize size_{};
  TerminalPicture picture_{};
  bool tooSmall_ = false;
  // The console's screen, which outlives every call; kept to send an owed frame and
  // to redraw after a resize.
  const ScreenState* lastScreen_ = nullptr;
  bool frameOwed_ = false;
  Clock::time_point lastFrame_{};
  KeyDecoder decoder_{};
  std::deque<KeyPress> keys_;
  std::optional<Clock::time_point> pendingSince_;
  std::vector<std::string> keptLines_;
};

}  // namespace updater
