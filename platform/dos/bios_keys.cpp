#include "bios_keys.h"

namespace updater {

bool HasEnhancedKeyboard(std::uint8_t keyboardFlags3) {
  return (keyboardFlags3 & 0x10) != 0;
}

std::optional<KeyPress> KeyFromBiosWord(std::uint16_t word) {
  const auto scan = static_cast<std::uint8_t>(word >> 8);
  const auto character = static_cast<std::uint8_t>(word & 0xFF);
  // 0xE0 or 0xF0 with no scan code is that character typed with Alt and the keypad.
  const bool extended = character == 0 || ((character == 0xE0 || character == 0xF0) && scan != 0);
  if (!extended) return KeyPress::Character(character);
  if (scan == 0) return std::nullopt;
  return KeyPress::Extended(scan);
}

}  // namespace updater
