#pragma once
// The console host over the process's own terminal (standard input and output): raw
// keyboard, the alternate screen, frames drawn by the renderer, and the terminal given
// back exactly as found on every way out (terminal_restore.h does that part).

#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "frame_pacer.h"
#include "host.h"
#include "key_input.h"
#include "renderer.h"

namespace updater {

// Standard input and the wake pipe of the signal handlers, read with select().
class TerminalByteSource : public ByteSource {
 public:
  std::optional<Ready> Wait(int timeoutMs) override;
  std::size_t Read(char* buffer, std::size_t size) override;
  KeyDecoder::Millis Now() override;
};

class TerminalHost : public ConsoleHost {
 public:
  TerminalHost();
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

  void Present(const ScreenState& screen, Urgency urgency) override;
  void Bell() override;
  std::optional<KeyPress> NextKey(KeyWait wait) override;
  void DiscardPendingKeys() override;
  void Pause(int milliseconds) override;
  bool NobodyCanAnswerKeys() override;
  void KeepAfterExit(const std::vector<std::string>& lines) override;

  // The size of the terminal on `fd`, or nothing when it cannot tell.
  static std::optional<ScreenSize> QuerySize(int fd);

 private:
  void Describe();
  std::string LeaveSequence() const;
  void NoteCursorReport();
  void HandleSignals();
  void CatchUp();
  void Resized();
  bool Draw(const ScreenState& screen);
  KeyPress AdjustKey(KeyPress key) const;

  bool active_ = false;
  std::string term_;    // $TERM
  bool xterm_ = false;  // xterm itself says so
  std::string enter_;   // the keypad to transmit mode, the alternate screen, ...
  std::string keypadLocal_;
  bool cursorReported_ = false;
  RenderOptions options_{};
  ScreenSize size_{};
  TerminalPicture picture_{};
  bool tooSmall_ = false;
  FramePacer pacer_;
  TerminalByteSource source_{};
  KeyInput input_;
  std::vector<std::string> keptLines_;
};

}  // namespace updater
