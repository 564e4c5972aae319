#pragma once
// The console model talks to the machine it runs on only through this interface:
// a terminal on POSIX, a scripted keyboard and recorder in the tests. A host must
// draw, ring and read keys; everything else has a default that suits a host with no
// person at a real terminal behind it, so a new host overrides only what it has.

#include <optional>
#include <string>
#include <vector>

#include "keys.h"

namespace updater {

struct ScreenState;

// How soon the real screen must show a state: now (before every wait for a key and
// every bell), or when the host's next frame is due, which may be never for a state
// soon overwritten.
enum class Urgency { kWhenDue, kNow };
// Whether asking for the next key waits for one.
enum class KeyWait { kPoll, kBlock };

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;

  // Brings the real screen (cells and cursor) up to date with `screen`, at once for
  // Urgency::kNow; otherwise the host may skip or defer the update, which keeps long
  // work from being slowed by the display.
  virtual void Present(const ScreenState& screen, Urgency urgency) = 0;
  virtual void Bell() = 0;
  // The next key press in the type-ahead, in the order typed. KeyWait::kPoll never
  // blocks and gives nothing when no key waits; KeyWait::kBlock blocks, without using
  // the processor, until a key arrives.
  virtual std::optional<KeyPress> NextKey(KeyWait wait) = 0;

  // True for a monochrome display adapter: its cursor cell has 13 scan lines, not 8.
  virtual bool MonochromeDisplay() { return false; }

  // The fatal error report asks for a last key only when this is false. The default
  // keeps a host that nobody types at from waiting for a key that never comes.
  virtual bool NobodyCanAnswerKeys() { return true; }
  // Keys typed before the report's last key are dropped, after a short pause.
  virtual void DiscardPendingKeys() {}
  virtual void Pause(int /*milliseconds*/) {}
  // Text lines the user should still see once the program has ended and the host
  // has given the terminal back (the closing lines, or the fatal error report).
  virtual void KeepAfterExit(const std::vector<std::string>& /*lines*/) {}
};

}  // namespace updater
