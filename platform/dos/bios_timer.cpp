#include "bios_timer.h"

namespace updater {

namespace {

// The timer chip's input clock; a tick is 65536 of its periods.
constexpr std::uint64_t kTimerHz = 1193182;
constexpr std::uint64_t kPeriodsPerTick = 65536;

}  // namespace

std::uint32_t TicksCovering(int milliseconds) {
  if (milliseconds <= 0) return 0;
  const std::uint64_t periods = static_cast<std::uint64_t>(milliseconds) * kTimerHz;
  const std::uint64_t perTick = kPeriodsPerTick * 1000;
  return static_cast<std::uint32_t>((periods + perTick - 1) / perTick);
}

std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : kTicksPerDay - start + now;
}

}  // namespace updater
