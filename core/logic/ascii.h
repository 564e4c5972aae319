#pragma once
// The two byte classes that names, keys and reports agree on, said once.

namespace updater {

// Only a-z change: code page 437's accented letters have no case here, as on DOS.
constexpr char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The bytes below a blank, and DEL: what a name written for one line must not show raw.
constexpr bool IsControlCode(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace updater
