#pragma once
// Key presses as the BIOS keyboard services (int 16h) give them. Pure.

#include <cstdint>
#include <optional>

#include "keys.h"

namespace updater {

// The BIOS data byte whose bit 4 says a 101/102-key keyboard is there, with the
// enhanced functions (AH=10h, 11h) that report its extra keys.
inline constexpr std::uint32_t kKeyboardFlags3 = 0x496;
bool HasEnhancedKeyboard(std::uint8_t keyboardFlags3);

// The key of a word int 16h gives: the scan code in the high byte, the character in
// the low one. A character of 0, or the 0xE0 and 0xF0 the enhanced functions put there
// for the extra keys, makes it an extended key, so the separate cursor block reads as
// the keypad's. Nothing for the empty word Ctrl-Break leaves behind.
std::optional<KeyPress> KeyFromBiosWord(std::uint16_t word);

}  // namespace updater
