#pragma once
// The PC key model: a key press is a character code (1-255) or an extended key
// identified by its scan code. As one signed number (KeyCode) an extended key is
// minus its scan code.

#include <cstdint>

namespace updater {

struct KeyPress {
  bool extended = false;
  std::uint8_t code = 0;  // character code, or scan code when extended

  static constexpr KeyPress Character(std::uint8_t c) { return {false, c}; }
  static constexpr KeyPress Extended(std::uint8_t scan) { return {true, scan}; }
  friend constexpr bool operator==(KeyPress, KeyPress) = default;
};

using KeyCode = std::int16_t;

constexpr KeyCode ToKeyCode(KeyPress key) {
  return key.extended ? static_cast<KeyCode>(-key.code) : static_cast<KeyCode>(key.code);
}

// Scan codes of the PC keyboard that the programs or the terminal decoder use.
namespace scan {
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kAltQ = 16;  // Alt+Q..P are 16..25, Alt+A..L 30..38, Alt+Z..M 44..50
inline constexpr std::uint8_t kF1 = 59;    // F1..F10 are 59..68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPageDown = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPageUp = 132;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kCtrlUp = 141;
inline constexpr std::uint8_t kCtrlDown = 145;
// Further Shift, Ctrl and Alt combinations the terminal decoder can report.
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kAltEnter = 28;
inline constexpr std::uint8_t kAltA = 30;
inline constexpr std::uint8_t kAltZ = 44;
inline constexpr std::uint8_t kShiftF1 = 84;  // Shift+F1..F10 are 84..93
inline constexpr std::uint8_t kCtrlF1 = 94;   // Ctrl+F1..F10 are 94..103
inline constexpr std::uint8_t kAltF1 = 104;   // Alt+F1..F10 are 104..113
inline constexpr std::uint8_t kAlt1 = 120;    // Alt+1..9 are 120..128, Alt+0 is 129
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
inline constexpr std::uint8_t kShiftF11 = 135;
inline constexpr std::uint8_t kShiftF12 = 136;
inline constexpr std::uint8_t kCtrlF11 = 137;
inline constexpr std::uint8_t kCtrlF12 = 138;
inline constexpr std::uint8_t kAltF11 = 139;
inline constexpr std::uint8_t kAltF12 = 140;
inline constexpr std::uint8_t kCtrlInsert = 146;
inline constexpr std::uint8_t kCtrlDelete = 147;
inline constexpr std::uint8_t kAltHome = 151;
inline constexpr std::uint8_t kAltUp = 152;
inline constexpr std::uint8_t kAltPageUp = 153;
inline constexpr std::uint8_t kAltLeft = 155;
inline constexpr std::uint8_t kAltRight = 157;
inline constexpr std::uint8_t kAltEnd = 159;
inline constexpr std::uint8_t kAltDown = 160;
inline constexpr std::uint8_t kAltPageDown = 161;
inline constexpr std::uint8_t kAltInsert = 162;
inline constexpr std::uint8_t kAltDelete = 163;
inline constexpr std::uint8_t kAltTab = 165;
}  // namespace scan

// KeyCodes the field editor acts on.
namespace key {
inline constexpr KeyCode kBackspace = 8;
inline constexpr KeyCode kTab = 9;
inline constexpr KeyCode kEnter = 13;
inline constexpr KeyCode kEsc = 27;
inline constexpr KeyCode kHome = -scan::kHome;
inline constexpr KeyCode kUp = -scan::kUp;
inline constexpr KeyCode kLeft = -scan::kLeft;
inline constexpr KeyCode kRight = -scan::kRight;
inline constexpr KeyCode kEnd = -scan::kEnd;
inline constexpr KeyCode kDown = -scan::kDown;
inline constexpr KeyCode kInsert = -scan::kInsert;
inline constexpr KeyCode kDelete = -scan::kDelete;
inline constexpr KeyCode kCtrlLeft = -scan::kCtrlLeft;
inline constexpr KeyCode kCtrlRight = -scan::kCtrlRight;
}  // namespace key

}  // namespace updater
