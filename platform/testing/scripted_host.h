#pragma once
// A console host for tests: a scripted keyboard, and a record of every screen the
// program waited on and every bell it sounded.

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "host.h"

namespace updater {

// Thrown when the program waits for a key the script does not have; it is not a
// Failure, so it leaves the program under test instead of being trapped.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waited for a key the script does not have") {}
};

class ScriptedHost : public ConsoleHost {
 public:
  struct Wait {
    ScreenState screen;  // as presented when the wait began
    int bellsBefore;     // bells sounded since the previous wait
  };

  // Queue keys: characters of a text, one KeyCode, or a KeyPress.
  ScriptedHost& Type(std::string_view characters);
  ScriptedHost& Key(KeyCode code);
  ScriptedHost& Press(KeyPress press);
  // An answer to a prompt: the characters of a text, then Enter.
  ScriptedHost& Answer(std::string_view characters);
  // Keys that only arrive once the pending ones have been discarded.
  ScriptedHost& TypeAfterDiscard(std::string_view characters);

  void Present(const ScreenState& screen, Urgency urgency) override;
  void Bell() override;
  std::optional<KeyPress> NextKey(KeyWait wait) override;
  void DiscardPendingKeys() override;
  void Pause(int milliseconds) override;
  bool NobodyCanAnswerKeys() override { return redirected; }
  bool MonochromeDisplay() override { return monochrome; }
  void KeepAfterExit(const std::vector<std::string>& lines) override { keptLines = lines; }

  const std::vector<Wait>& waits() const { return waits_; }
  int bells() const { return bells_; }
  std::size_t pendingKeys() const { return keys_.size(); }
  const ScreenState& lastPresented() const { return last_; }
  int urgentPresents() const { return urgentPresents_; }

  bool redirected = false;
  bool monochrome = false;
  std::vector<std::string> keptLines;
  int pausedMilliseconds = 0;
  int discardedKeys = 0;

 private:
  std::deque<KeyPress> keys_;
  std::deque<KeyPress> afterDiscard_;
  std::vector<Wait> waits_;
  ScreenState last_{};
  int bells_ = 0;
  int bellsAtLastWait_ = 0;
  int urgentPresents_ = 0;
};

}  // namespace updater
