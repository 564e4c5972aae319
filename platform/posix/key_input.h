#pragma once
// The terminal host's input loop: bytes and the time go into the key decoder, keys come
// out in the order typed. The bytes and the clock come through a small interface, so
// the loop runs the same on a real terminal and on a scripted one in the tests.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "host.h"
#include "key_decoder.h"
#include "terminal_lost.h"

namespace updater {

class ByteSource {
 public:
  struct Ready {
    bool input = false;  // bytes can be read
    bool wake = false;   // a signal handler asked to be looked at
  };

  virtual ~ByteSource() = default;
  // Waits up to `timeoutMs` (-1: without end, 0: not at all) for bytes or a wake-up;
  // nothing when a signal interrupted the wait.
  virtual std::optional<Ready> Wait(int timeoutMs) = 0;
  // Reads the bytes there are (at least one once Wait said so) into `buffer`; 0 when
  // interrupted. Throws TerminalLost when the terminal is gone.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  virtual KeyDecoder::Millis Now() = 0;
};

class KeyInput {
 public:
  struct Hooks {
    std::function<void()> onWake;                 // a signal woke a wait
    std::function<KeyPress(KeyPress)> adjustKey;  // applied as each key is read
  };

  KeyInput(ByteSource& source, Hooks hooks);

  // The next key typed. KeyWait::kPoll never blocks; KeyWait::kBlock blocks without
  // using the processor, at most until the decoder's next deadline at a time.
  std::optional<KeyPress> Next(KeyWait wait);
  // Whether the user can see the screen the keys would answer. Keys read while the
  // user cannot are dropped; keys typed before wait until the screen is seen again. On
  // every change the bytes already waiting are read first, so they count for the side
  // they were typed on.
  void SetScreenSeen(bool seen);
  // Forgets every key and every held byte; the key strings and replies stay.
  void Clear();

  // A terminal's own key string, ahead of the built-in tables (KeyDecoder::AddKeyString).
  bool AddKeyString(std::string_view bytes, KeyPress key);
  // Reads until the terminal has answered a device attributes request or `timeoutMs`
  // has passed, whichever comes first; keys typed meanwhile are kept for Next. True
  // when the answer came.
  bool AwaitDeviceAttributes(int timeoutMs);
  // What the terminal has said of itself so far, answers that came late included.
  const KeyDecoder::Replies& replies() const noexcept { return decoder_.replies(); }

 private:
  int WaitMs(KeyWait wait);
  void ReadOnce();
  void ReadWaiting();
  void ResolveDeadline();
  void Deliver();

  ByteSource& source_;
  Hooks hooks_;
  KeyDecoder decoder_{};
  std::vector<KeyPress> decoded_;
  std::deque<KeyPress> keys_;
  bool screenSeen_ = true;
};

}  // namespace updater
