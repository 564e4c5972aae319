#pragma once
// What the device information word of int 21h AX=4400h says about a handle. Pure.

#include <cstdint>

namespace updater {

// A character device, not a file.
bool IsDevice(std::uint16_t info);
// The console's keyboard, and the console's screen: not redirected.
bool IsConsoleInput(std::uint16_t info);
bool IsConsoleOutput(std::uint16_t info);

}  // namespace updater
