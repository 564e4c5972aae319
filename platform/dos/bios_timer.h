#pragma once
// The BIOS tick count at 0040:006C, 18.2 ticks a second, for pauses. Pure.

#include <cstdint>

namespace updater {

inline constexpr std::uint32_t kBiosTickCount = 0x46C;
// The count returns to 0 at midnight, after this many ticks.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Whole ticks that last at least `milliseconds`; none for a pause of 0 or less.
std::uint32_t TicksCovering(int milliseconds);
// Ticks from `start` to `now`, across midnight too.
std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now);

}  // namespace updater
