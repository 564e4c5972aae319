/*
 * Limits how often the screen is drawn: Present records the latest screen as owed and may draw it,
 * and DrawOwed settles what was held back.
 */
#include "frame_pacer.h"

#include <chrono>
#include <utility>

namespace updater {

FramePacer::FramePacer(Draw draw, Clock clock) : draw_(std::move(draw)), clock_(std::move(clock)) {}

std::int64_t FramePacer::SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FramePacer::Present(const ScreenState& screen, Urgency urgency) {
  latest_ = &screen;
  owed_ = true;
  // Fifteen deferred changes return here unread; the sixteenth reads the clock.
  if (urgency != Urgency::kNow && ++presentsUnpaced_ < kPresentsPerClockRead) return;
  presentsUnpaced_ = 0;
  if (urgency != Urgency::kNow && clock_() - lastFrameMs_ < kFrameIntervalMs) return;
  DrawLatest();
}

void FramePacer::DrawOwed() {
  if (owed_) DrawLatest();
  presentsUnpaced_ = kPresentsPerClockRead;
}

void FramePacer::Owe() {
  if (latest_ != nullptr) owed_ = true;
}

void FramePacer::DrawLatest() {
  // A refused draw stays owed and leaves the frame time alone.
  owed_ = !draw_(*latest_);
  if (!owed_) lastFrameMs_ = clock_();
}

}  // namespace updater
