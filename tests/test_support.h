#pragma once
// Small helpers for tests of the core's pieces: the bytes of a map, the failure an
// action throws, the attribute byte's blink bit.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "conference_map.h"
#include "failure.h"
#include "file_system.h"
#include "memory_file_system.h"

namespace updater::testing {

inline constexpr const char* kNoFailure = "no failure";

// The message of the Failure that `action` throws, or kNoFailure.
inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return kNoFailure;
}

// The bytes of a conference map: (oldNumber, newNumber) records, little-endian, as the
// sorter writes them.
inline std::string MapBytes(const std::vector<ConfMapRecord>& records) {
  std::string bytes;
  for (const ConfMapRecord& record : records) {
    for (std::int16_t value : {record.oldNumber, record.newNumber}) {
      const auto word = static_cast<std::uint16_t>(value);
      bytes += static_cast<char>(word & 0xFF);
      bytes += static_cast<char>(word >> 8);
    }
  }
  return bytes;
}

// The attribute byte's top bit: blinking, which Attribute leaves out and the programs
// never set.
inline constexpr std::uint8_t kBlinkBit = 0x80;

}  // namespace updater::testing
