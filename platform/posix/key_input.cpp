#include "key_input.h"

#include <algorithm>
#include <utility>

namespace updater {

KeyInput::KeyInput(ByteSource& source, Hooks hooks) : source_(source), hooks_(std::move(hooks)) {}

std::optional<KeyPress> KeyInput::Next(KeyWait wait) {
  for (;;) {
    ResolveDeadline();
    // Keys typed before the screen was hidden wait until it can be seen again.
    if (!keys_.empty() && screenSeen_) {
      const KeyPress key = keys_.front();
      keys_.pop_front();
      return key;
    }
    const std::optional<ByteSource::Ready> ready = source_.Wait(WaitMs(wait));
    if (ready && ready->wake) {
      // What the signal brings may read the waiting bytes itself: look again.
      if (hooks_.onWake) hooks_.onWake();
      continue;
    }
    if (ready && ready->input) {
      ReadOnce();
      continue;
    }
    if (wait == KeyWait::kPoll && ready) {
      ResolveDeadline();
      if (!keys_.empty() && screenSeen_) continue;
      return std::nullopt;
    }
  }
}

void KeyInput::SetScreenSeen(bool seen) {
  if (seen == screenSeen_) return;
  ReadWaiting();
  screenSeen_ = seen;
}

void KeyInput::Clear() {
  keys_.clear();
  decoder_.ForgetHeldBytes();
}

bool KeyInput::AddKeyString(std::string_view bytes, KeyPress key) {
  return decoder_.AddKeyString(bytes, key);
}

bool KeyInput::AwaitDeviceAttributes(int timeoutMs) {
  const KeyDecoder::Millis deadline = source_.Now() + timeoutMs;
  while (!decoder_.replies().deviceAttributes) {
    const KeyDecoder::Millis left = deadline - source_.Now();
    if (left <= 0) return false;
    const std::optional<ByteSource::Ready> ready = source_.Wait(static_cast<int>(left));
    if (ready && ready->wake && hooks_.onWake) hooks_.onWake();
    if (ready && ready->input) ReadOnce();
  }
  return true;
}

// Until the decoder's deadline, or without end when it holds nothing.
int KeyInput::WaitMs(KeyWait wait) {
  if (wait == KeyWait::kPoll) return 0;
  const std::optional<KeyDecoder::Millis> deadline = decoder_.Deadline();
  if (!deadline) return -1;
  return static_cast<int>(std::max<KeyDecoder::Millis>(0, *deadline - source_.Now()));
}

void KeyInput::ReadOnce() {
  char buffer[4096];
  const std::size_t count = source_.Read(buffer, sizeof buffer);
  if (count == 0) return;
  decoded_.clear();
  decoder_.Feed(std::string_view(buffer, count), source_.Now(), decoded_);
  Deliver();
}

void KeyInput::ReadWaiting() {
  for (;;) {
    const std::optional<ByteSource::Ready> ready = source_.Wait(0);
    if (ready && !ready->input) return;
    if (ready) ReadOnce();
  }
}

void KeyInput::ResolveDeadline() {
  const std::optional<KeyDecoder::Millis> deadline = decoder_.Deadline();
  if (!deadline || source_.Now() < *deadline) return;
  // The time may have run out while the caller was busy: bytes already waiting came
  // before anyone looked, so they may still finish what is held.
  ReadWaiting();
  decoded_.clear();
  decoder_.Idle(source_.Now(), decoded_);
  Deliver();
}

void KeyInput::Deliver() {
  if (!screenSeen_) return;
  for (KeyPress key : decoded_) {
    if (hooks_.adjustKey) key = hooks_.adjustKey(key);
    keys_.push_back(key);
  }
}

}  // namespace updater
