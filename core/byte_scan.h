#pragma once
// Finding the next byte that needs a closer look. Every code that ends a line or acts
// on the screen lies below 32, so text is passed over eight bytes at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace updater {

// The index of the first byte below 32 from `from` on, or `size` when there is none.
inline std::size_t FindControlRange(const char* data, std::size_t from, std::size_t size) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = from;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    // Sets a byte's high bit for some byte below 32 (exactly when there is one), and
    // the lowest bit set belongs to the first such byte.
    const std::uint64_t below = (word - kEachByte * 32) & ~word & kHighBits;
    if (below == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i + static_cast<std::size_t>(std::countr_zero(below)) / 8;
    }
    break;
  }
  while (i < size && static_cast<unsigned char>(data[i]) >= 32) ++i;
  return i;
}

}  // namespace updater
