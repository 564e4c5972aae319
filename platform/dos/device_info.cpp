#include "device_info.h"

namespace updater {

namespace {

constexpr std::uint16_t kDeviceBit = 0x80;
constexpr std::uint16_t kConsoleInputBit = 0x01;
constexpr std::uint16_t kConsoleOutputBit = 0x02;

}  // namespace

bool IsDevice(std::uint16_t info) {
  return (info & kDeviceBit) != 0;
}

// For a file the low bits are the drive number, so they count only on a device.
bool IsConsoleInput(std::uint16_t info) {
  return IsDevice(info) && (info & kConsoleInputBit) != 0;
}

bool IsConsoleOutput(std::uint16_t info) {
  return IsDevice(info) && (info & kConsoleOutputBit) != 0;
}

}  // namespace updater
