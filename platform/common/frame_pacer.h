#pragma once
// When a host draws the console's screen. A pass changes the screen model about a dozen
// times a line: an urgent change is drawn at once, the others at most once a frame
// interval, with the clock read on every few changes only. A change not drawn leaves
// its frame owed, and the host draws what is owed before it waits.

#include <cstdint>
#include <functional>

#include "host.h"

namespace updater {

struct ScreenState;

class FramePacer {
 public:
  // Draws `screen` on the display; false when the display cannot show it now (a
  // terminal too small), which leaves the frame owed.
  using Draw = std::function<bool(const ScreenState& screen)>;
  // Milliseconds on a monotonic clock; a coarse one will do.
  using Clock = std::function<std::int64_t()>;

  static constexpr std::int64_t kFrameIntervalMs = 16;
  static constexpr int kPresentsPerClockRead = 16;

  explicit FramePacer(Draw draw, Clock clock = SteadyMilliseconds);

  // std::chrono::steady_clock in milliseconds.
  static std::int64_t SteadyMilliseconds();

  // `screen` changed; it outlives every call, and is what an owed frame draws.
  void Present(const ScreenState& screen, Urgency urgency);
  // Before a wait for a key or a pause: the owed frame, if any. What the wait brings may
  // be followed by long work, so the next change reads the clock at once.
  void DrawOwed();
  // The display lost what it showed (a resize, a stop and continue): the latest screen
  // is owed again.
  void Owe();

 private:
  void DrawLatest();

  Draw draw_;
  Clock clock_;
  const ScreenState* latest_ = nullptr;
  bool owed_ = false;
  std::int64_t lastFrameMs_ = 0;
  int presentsUnpaced_ = 0;  // deferred changes since the clock was last read
};

}  // namespace updater
