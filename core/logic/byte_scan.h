#pragma once
// Finding the next byte that needs a closer look. Every code that ends a line or acts
// on the screen lies below 32, so text is passed over eight bytes at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace updater {

// A word with a byte's high bit set for some byte below 32 among the eight at `at`
// (exactly when there is one); the lowest bit set belongs to the first such byte.
inline std::uint64_t BelowSpaceBits(const char* at) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101u;
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return (word - kEachByte * 32) & ~word & (kEachByte * 0x80);
}

// The index of the first byte below 32 from `from` on, or `size` when there is none.
inline std::size_t FindControlRange(const char* data, std::size_t from, std::size_t size) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    if (from + 8 <= size) {
      for (; i + 8 <= size; i += 8) {
        const std::uint64_t below = BelowSpaceBits(data + i);
        if (below != 0) return i + static_cast<std::size_t>(std::countr_zero(below)) / 8;
      }
      // The last few bytes as the word that ends with them: its first bytes passed already.
      if (i == size) return size;
      const std::uint64_t below = BelowSpaceBits(data + size - 8);
      return below == 0 ? size : size - 8 + static_cast<std::size_t>(std::countr_zero(below)) / 8;
    }
  }
  for (; i + 8 <= size && BelowSpaceBits(data + i) == 0; i += 8) {
  }
  while (i < size && static_cast<unsigned char>(data[i]) >= 32) ++i;
  return i;
}

}  // namespace updater
