#include "console_keys.h"

#include <array>
#include <cstdint>

#include "cp437.h"

namespace updater {
namespace {

// One key's PC scan codes: alone and with Shift, Ctrl or Alt held.
struct ScanSet {
  WORD virtualKey;
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array kExtendedKeys = {
    ScanSet{VK_UP, scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp},
    ScanSet{VK_DOWN, scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown},
    ScanSet{VK_LEFT, scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    ScanSet{VK_RIGHT, scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight},
    ScanSet{VK_HOME, scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    ScanSet{VK_END, scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    ScanSet{VK_PRIOR, scan::kPageUp, scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp},
    ScanSet{VK_NEXT, scan::kPageDown, scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown},
    ScanSet{VK_INSERT, scan::kInsert, scan::kInsert, scan::kCtrlInsert, scan::kAltInsert},
    ScanSet{VK_DELETE, scan::kDelete, scan::kDelete, scan::kCtrlDelete, scan::kAltDelete},
    ScanSet{VK_F11, scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11},
    ScanSet{VK_F12, scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12},
};

constexpr DWORD kAltKeys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrlKeys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

bool IsModifierOnly(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The PC keyboard gives Alt precedence over Ctrl, and Ctrl over Shift.
KeyPress WithModifiers(const ScanSet& keys, DWORD state) {
  if (state & kAltKeys) return KeyPress::Extended(keys.alt);
  if (state & kCtrlKeys) return KeyPress::Extended(keys.ctrl);
  if (state & SHIFT_PRESSED) return KeyPress::Extended(keys.shift);
  return KeyPress::Extended(keys.plain);
}

std::optional<KeyPress> FunctionKey(WORD virtualKey, DWORD state) {
  for (const ScanSet& keys : kExtendedKeys) {
    if (keys.virtualKey == virtualKey) return WithModifiers(keys, state);
  }
  if (virtualKey < VK_F1 || virtualKey > VK_F10) return std::nullopt;
  const auto offset = static_cast<std::uint8_t>(virtualKey - VK_F1);
  const ScanSet keys{virtualKey, static_cast<std::uint8_t>(scan::kF1 + offset),
                     static_cast<std::uint8_t>(scan::kShiftF1 + offset),
                     static_cast<std::uint8_t>(scan::kCtrlF1 + offset),
                     static_cast<std::uint8_t>(scan::kAltF1 + offset)};
  return WithModifiers(keys, state);
}

// The PC's Alt code for a key held with Alt alone; 0 when it has none.
std::uint8_t AltScan(WORD virtualKey) {
  constexpr const char* kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr std::uint8_t kRowStarts[] = {scan::kAltQ, scan::kAltA, scan::kAltZ};
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    for (int at = 0; kRows[row][at] != '\0'; ++at) {
      if (virtualKey == static_cast<WORD>(kRows[row][at])) {
        return static_cast<std::uint8_t>(kRowStarts[row] + at);
      }
    }
  }
  if (virtualKey >= '1' && virtualKey <= '9') {
    return static_cast<std::uint8_t>(scan::kAlt1 + (virtualKey - '1'));
  }
  switch (virtualKey) {
    case '0':
      return static_cast<std::uint8_t>(scan::kAlt1 + 9);
    case VK_OEM_MINUS:
      return scan::kAltMinus;
    case VK_OEM_PLUS:  // the key of "=" and "+"
      return scan::kAltEquals;
    case VK_RETURN:
      return scan::kAltEnter;
    case VK_BACK:
      return scan::kAltBackspace;
    case VK_TAB:
      return scan::kAltTab;
    default:
      return 0;
  }
}

std::optional<KeyPress> CharacterKey(wchar_t character) {
  // Half of a pair beyond the BMP: code page 437 has nothing out there.
  if (character >= 0xD800 && character <= 0xDFFF) return std::nullopt;
  const std::optional<std::uint8_t> code = CodePointToCp437(static_cast<char32_t>(character));
  if (!code || *code == 0) return std::nullopt;
  return KeyPress::Character(*code);
}

}  // namespace

std::optional<KeyPress> KeyFromEvent(const KEY_EVENT_RECORD& event) {
  const WORD virtualKey = event.wVirtualKeyCode;
  const wchar_t character = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  // A character typed as Alt + digits on the keypad comes with the release of Alt.
  if (!event.bKeyDown) {
    return virtualKey == VK_MENU && character != 0 ? CharacterKey(character) : std::nullopt;
  }
  if (IsModifierOnly(virtualKey)) return std::nullopt;
  if (auto key = FunctionKey(virtualKey, state)) return key;
  if (virtualKey == VK_TAB && (state & SHIFT_PRESSED) && !(state & (kAltKeys | kCtrlKeys))) {
    return KeyPress::Extended(scan::kShiftTab);
  }
  // Alt alone makes a PC Alt code; Ctrl with Alt is how Windows reports AltGr, whose
  // characters are the layout's own.
  if ((state & kAltKeys) && !(state & kCtrlKeys)) {
    if (const std::uint8_t alt = AltScan(virtualKey)) return KeyPress::Extended(alt);
  }
  if (character != 0) return CharacterKey(character);
  // Some consoles (wine's) send Esc without its character.
  if (virtualKey == VK_ESCAPE) return KeyPress::Character(static_cast<std::uint8_t>(key::kEsc));
  return std::nullopt;
}

}  // namespace updater
