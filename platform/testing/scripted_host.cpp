/*
 * Plays a queue of scripted keys to the program and records what it shows and sounds in between.
 * Present keeps only the newest screen, and a blocking NextKey copies it into the list of waits.
 */
#include "scripted_host.h"

namespace updater {

ScriptedHost& ScriptedHost::Type(std::string_view characters) {
  for (char c : characters) keys_.push_back(KeyPress::Character(static_cast<std::uint8_t>(c)));
  return *this;
}

ScriptedHost& ScriptedHost::Key(KeyCode code) {
  // A negative code stands for an extended key: -72 becomes Extended(72).
  keys_.push_back(code < 0 ? KeyPress::Extended(static_cast<std::uint8_t>(-code))
                           : KeyPress::Character(static_cast<std::uint8_t>(code)));
  return *this;
}

ScriptedHost& ScriptedHost::Press(KeyPress press) {
  keys_.push_back(press);
  return *this;
}

ScriptedHost& ScriptedHost::Answer(std::string_view characters) {
  return Type(characters).Key(key::kEnter);
}

ScriptedHost& ScriptedHost::TypeAfterDiscard(std::string_view characters) {
  for (char c : characters) {
    afterDiscard_.push_back(KeyPress::Character(static_cast<std::uint8_t>(c)));
  }
  return *this;
}

void ScriptedHost::Present(const ScreenState& screen, Urgency urgency) {
  last_ = screen;
  if (urgency == Urgency::kNow) ++urgentPresents_;
}

void ScriptedHost::Bell() {
  ++bells_;
}

std::optional<KeyPress> ScriptedHost::NextKey(KeyWait wait) {
  if (wait == KeyWait::kBlock) {
    // Recorded before the queue is checked, so the wait that exhausts the script is in the list
    // too. Polls leave no record.
    waits_.push_back({last_, bells_ - bellsAtLastWait_});
    bellsAtLastWait_ = bells_;
  }
  if (keys_.empty()) {
    if (wait == KeyWait::kBlock) throw ScriptExhausted();
    return std::nullopt;
  }
  const KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedHost::DiscardPendingKeys() {
  discardedKeys += static_cast<int>(keys_.size());
  keys_.clear();
  // The queue was just emptied, so the swap also empties `afterDiscard_`: its keys arrive after
  // one discard only.
  keys_.swap(afterDiscard_);
}

void ScriptedHost::Pause(int milliseconds) {
  pausedMilliseconds += milliseconds;
}

}  // namespace updater
