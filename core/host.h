#pragma once
// The console model talks to the machine it runs on only through this interface:
// a terminal on POSIX, a scripted keyboard and recorder in the tests.

#include <optional>
#include <string>
#include <vector>

#include "keys.h"

namespace updater {

struct ScreenState;

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;

  // Brings the real screen (cells and cursor) up to date with `screen`. `urgent` is
  // true before every wait for a key and every bell; otherwise the host may skip or
  // defer the update, which keeps long work from being slowed by the display.
  virtual void Present(const ScreenState& screen, bool urgent) = 0;
  virtual void Bell() = 0;
  // The next key press in the type-ahead, in the order typed. With `wait` false it
  // never blocks and gives nothing when no key waits; with `wait` true it blocks,
  // without using the processor, until a key arrives.
  virtual std::optional<KeyPress> NextKey(bool wait) = 0;

  // Needed only by the fatal error report.
  virtual void DiscardPendingKeys() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual bool StandardStreamsRedirected() = 0;

  // True for a monochrome display adapter: its cursor cell has 13 scan lines, not 8.
  virtual bool MonochromeDisplay() { return false; }
  // Text lines the user should still see once the program has ended and the host
  // has given the terminal back (the closing lines, or the fatal error report).
  virtual void KeepAfterExit(const std::vector<std::string>& lines) = 0;
};

}  // namespace updater
