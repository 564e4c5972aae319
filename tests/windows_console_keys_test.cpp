/*
 * Checks how one Windows key event becomes a PC key code, either a character in code page 437 or
 * an extended scan code, or nothing at all. A single table of cases drives two tests: as presses
 * the events must give the expected key, as releases they must give none. The last test holds the
 * one exception, a character that arrives with the release of Alt. The events are built in memory,
 * so no console is needed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console_keys.h"

namespace updater {
namespace {

// `character` is the UTF-16 unit the console reports, 0 if the key has none. An empty `expected`
// means the press is ignored. `what` only names the case in a failure message.
struct KeyCase {
  const char* what;
  WORD virtualKey;
  wchar_t character;
  DWORD state;
  std::optional<KeyPress> expected;
};

// The scan code stays zero, so the cases rest on the virtual key, the character and the modifier
// state alone.
KEY_EVENT_RECORD Event(const KeyCase& c, bool down = true) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = down ? TRUE : FALSE;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = c.virtualKey;
  event.uChar.UnicodeChar = c.character;
  event.dwControlKeyState = c.state;
  return event;
}

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kRightCtrl = RIGHT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl. This pair must not count as an Alt
// command: with it Q gives the character '@', while left Alt with Q gives the Alt code.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
// Set for the separate cursor block and for the keypad's Enter. The table has Enter and Left both
// with and without it, and the key must be the same.
constexpr DWORD kEnhanced = ENHANCED_KEY;

KeyPress Ext(std::uint8_t scan) {
  return KeyPress::Extended(scan);
}
KeyPress Chr(std::uint8_t code) {
  return KeyPress::Character(code);
}

// Codes written as a sum follow the keyboard, not the alphabet: M is the seventh key of the row Z
// X C V B N M, hence kAltZ + 6, and 0 comes after 9, hence kAlt1 + 9. F1 to F10 run on from one
// base for each modifier, F11 and F12 have constants of their own. A character missing from code
// page 437, such as the euro sign, gives no key rather than a substitute.
const KeyCase kCases[] = {
    // The field editor's keys, as the console reports them.
    {"Enter", VK_RETURN, L'\r', 0, Chr(13)},
    {"keypad Enter", VK_RETURN, L'\r', kEnhanced, Chr(13)},
    {"Esc", VK_ESCAPE, 27, 0, Chr(27)},
    {"Esc without its character", VK_ESCAPE, 0, 0, Chr(27)},
    {"Backspace", VK_BACK, 8, 0, Chr(8)},
    {"Tab", VK_TAB, L'\t', 0, Chr(9)},
    {"Shift+Tab", VK_TAB, L'\t', kShift, Ext(scan::kShiftTab)},
    {"Left", VK_LEFT, 0, kEnhanced, Ext(scan::kLeft)},
    {"keypad Left without Num Lock", VK_LEFT, 0, 0, Ext(scan::kLeft)},
    {"Right", VK_RIGHT, 0, kEnhanced, Ext(scan::kRight)},
    {"Up", VK_UP, 0, kEnhanced, Ext(scan::kUp)},
    {"Down", VK_DOWN, 0, kEnhanced, Ext(scan::kDown)},
    {"Home", VK_HOME, 0, kEnhanced, Ext(scan::kHome)},
    {"End", VK_END, 0, kEnhanced, Ext(scan::kEnd)},
    {"Insert", VK_INSERT, 0, kEnhanced, Ext(scan::kInsert)},
    {"Delete", VK_DELETE, 0, kEnhanced, Ext(scan::kDelete)},
    {"Page Up", VK_PRIOR, 0, kEnhanced, Ext(scan::kPageUp)},
    {"Page Down", VK_NEXT, 0, kEnhanced, Ext(scan::kPageDown)},
    // Modifiers on the cursor block: Alt over Ctrl over Shift, either Ctrl key.
    {"Ctrl+Left", VK_LEFT, 0, kCtrl | kEnhanced, Ext(scan::kCtrlLeft)},
    {"right Ctrl+Right", VK_RIGHT, 0, kRightCtrl | kEnhanced, Ext(scan::kCtrlRight)},
    {"Shift+Left", VK_LEFT, 0, kShift | kEnhanced, Ext(scan::kLeft)},
    {"Alt+Left", VK_LEFT, 0, kAlt | kEnhanced, Ext(scan::kAltLeft)},
    {"Ctrl+Alt+Left", VK_LEFT, 0, kAlt | kCtrl | kEnhanced, Ext(scan::kAltLeft)},
    {"Ctrl+Home", VK_HOME, 0, kCtrl, Ext(scan::kCtrlHome)},
    {"Ctrl+Page Up", VK_PRIOR, 0, kCtrl, Ext(scan::kCtrlPageUp)},
    {"Ctrl+Delete", VK_DELETE, 0, kCtrl, Ext(scan::kCtrlDelete)},
    {"Alt+Insert", VK_INSERT, 0, kAlt, Ext(scan::kAltInsert)},
    // Function keys.
    {"F1", VK_F1, 0, 0, Ext(scan::kF1)},
    {"F10", VK_F10, 0, 0, Ext(scan::kF1 + 9)},
    {"Shift+F5", VK_F5, 0, kShift, Ext(scan::kShiftF1 + 4)},
    {"Ctrl+F5", VK_F5, 0, kCtrl, Ext(scan::kCtrlF1 + 4)},
    {"Alt+F10", VK_F10, 0, kAlt, Ext(scan::kAltF1 + 9)},
    {"F11", VK_F11, 0, 0, Ext(scan::kF11)},
    {"Shift+F12", VK_F12, 0, kShift, Ext(scan::kShiftF12)},
    {"Ctrl+F11", VK_F11, 0, kCtrl, Ext(scan::kCtrlF11)},
    {"Alt+F12", VK_F12, 0, kAlt, Ext(scan::kAltF12)},
    // Alt with a letter, digit or editing key: the PC's Alt codes.
    {"Alt+Q", 'Q', L'q', kAlt, Ext(scan::kAltQ)},
    {"Alt+A", 'A', L'a', kAlt, Ext(scan::kAltA)},
    {"Alt+M", 'M', L'm', kAlt, Ext(scan::kAltZ + 6)},
    {"Alt+1", '1', L'1', kAlt, Ext(scan::kAlt1)},
    {"Alt+0", '0', L'0', kAlt, Ext(scan::kAlt1 + 9)},
    {"Alt+-", VK_OEM_MINUS, L'-', kAlt, Ext(scan::kAltMinus)},
    {"Alt+=", VK_OEM_PLUS, L'=', kAlt, Ext(scan::kAltEquals)},
    {"Alt+Enter", VK_RETURN, L'\r', kAlt, Ext(scan::kAltEnter)},
    {"Alt+Backspace", VK_BACK, 8, kAlt, Ext(scan::kAltBackspace)},
    {"Alt+Esc", VK_ESCAPE, 27, kAlt, Chr(27)},
    {"Alt with a key of no Alt code", VK_OEM_COMMA, L',', kAlt, Chr(',')},
    // Characters, Ctrl codes and AltGr characters through code page 437.
    {"letter", 'A', L'a', 0, Chr('a')},
    {"Shift+letter", 'A', L'A', kShift, Chr('A')},
    {"Ctrl+A", 'A', 1, kCtrl, Chr(1)},
    {"Ctrl+C is a key", 'C', 3, kCtrl, Chr(3)},
    {"Ctrl+Backspace", VK_BACK, 127, kCtrl, Chr(127)},
    {"AltGr+Q on a German layout", 'Q', L'@', kAltGr, Chr('@')},
    {"AltGr+E on a German layout", 'E', L'\u20AC', kAltGr, std::nullopt},
    {"AltGr+2 on a German layout", '2', L'\u00B2', kAltGr, Chr(0xFD)},
    {"e acute", 0, L'\u00E9', 0, Chr(0x82)},
    {"box drawing", 0, L'\u2554', 0, Chr(0xC9)},
    {"a character code page 437 lacks", 0, L'\u0153', 0, std::nullopt},
    {"half of a surrogate pair", 0, 0xD83D, 0, std::nullopt},
    // Nothing for lone modifiers and keys the PC has no code for.
    {"Shift alone", VK_SHIFT, 0, kShift, std::nullopt},
    {"Ctrl alone", VK_CONTROL, 0, kCtrl, std::nullopt},
    {"Alt alone", VK_MENU, 0, kAlt, std::nullopt},
    {"Caps Lock", VK_CAPITAL, 0, CAPSLOCK_ON, std::nullopt},
    {"Windows key", VK_LWIN, 0, 0, std::nullopt},
    {"Ctrl+2", '2', 0, kCtrl, std::nullopt},
    {"an unknown key", 0, 0, 0, std::nullopt},
};

TEST(WindowsKeys, KeyPressesGiveThePcCodes) {
  for (const KeyCase& c : kCases) {
    // EXPECT lets the loop go on after a mismatch, so one run lists all the failing cases by name.
    EXPECT_EQ(KeyFromEvent(Event(c)), c.expected) << c.what;
  }
}

TEST(WindowsKeys, ReleasesGiveNothing) {
  // The same records with only the key-down flag cleared: a character in a release must not type
  // it a second time.
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(KeyFromEvent(Event(c, false)), std::nullopt) << c.what;
  }
}

TEST(WindowsKeys, AltKeypadCharacterComesWithTheReleaseOfAlt) {
  // Windows delivers a character typed as Alt plus keypad digits in the release of Alt itself,
  // when the Alt state is already off. Dropping all releases would lose it.
  const KeyCase altRelease{"Alt + 1 3 0 on the keypad", VK_MENU, L'\u00E9', 0, {}};
  // 130 is 0x82, which is é in code page 437: the digits typed come back as the code.
  EXPECT_EQ(KeyFromEvent(Event(altRelease, false)), Chr(0x82));
  // Without a character the same release is just Alt going up and gives nothing.
  const KeyCase plainRelease{"Alt released", VK_MENU, 0, 0, {}};
  EXPECT_EQ(KeyFromEvent(Event(plainRelease, false)), std::nullopt);
}

}  // namespace
}  // namespace updater
