/*
 * Feeds a KeyDecoder the bytes that terminals send and compares the keys that come out, written as
 * PC key codes. Most tests are tables run by ExpectDecodes, which feeds a row whole and byte by
 * byte and wants nothing held back afterwards. The timed tests pass their own milliseconds to Feed
 * and Idle and check what Deadline asks for, so no real time passes. ApplyConsoleModifiers is
 * tested as a step after decoding, and two property tests at the end try random input with fixed
 * seeds.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace updater {
namespace {

using namespace std::literals;

// The PC's codes for the keys the tables name: a character code, or minus the scan code.
constexpr KeyCode kAlt0 = -129;
// The digit row counts from 1 to 9 and puts 0 last: Alt+1 is 120, Alt+9 is 128, Alt+0 is 129, and
// minus and equals follow with 130 and 131.
constexpr KeyCode kAlt1 = -120;
constexpr KeyCode kAlt9 = -128;
constexpr KeyCode kAltA = -30;
constexpr KeyCode kAltBackspace = -14;
// For the cursor and editing keys here the Alt code is the plain scan code plus 80: Home 71 gives
// 151, Delete 83 gives 163. The Ctrl codes have no such common step (Left 75 gives 115, Up 72
// gives 141), so they can't be computed the same way.
constexpr KeyCode kAltDelete = -163;
constexpr KeyCode kAltDown = -160;
constexpr KeyCode kAltEnd = -159;
constexpr KeyCode kAltEnter = -28;
constexpr KeyCode kAltEquals = -131;
constexpr KeyCode kAltF1 = -104;
constexpr KeyCode kAltF10 = -113;
constexpr KeyCode kAltF11 = -139;
constexpr KeyCode kAltF12 = -140;
constexpr KeyCode kAltF2 = -105;
constexpr KeyCode kAltF4 = -107;
constexpr KeyCode kAltF5 = -108;
constexpr KeyCode kAltHome = -151;
constexpr KeyCode kAltInsert = -162;
constexpr KeyCode kAltL = -38;
constexpr KeyCode kAltLeft = -155;
constexpr KeyCode kAltM = -50;
constexpr KeyCode kAltMinus = -130;
constexpr KeyCode kAltO = -24;
constexpr KeyCode kAltP = -25;
constexpr KeyCode kAltPageDown = -161;
constexpr KeyCode kAltPageUp = -153;
constexpr KeyCode kAltQ = -16;
constexpr KeyCode kAltRight = -157;
constexpr KeyCode kAltTab = -165;
constexpr KeyCode kAltUp = -152;
constexpr KeyCode kAltX = -45;
constexpr KeyCode kAltZ = -44;
constexpr KeyCode kCtrlDelete = -147;
constexpr KeyCode kCtrlDown = -145;
constexpr KeyCode kCtrlEnd = -117;
constexpr KeyCode kCtrlF1 = -94;
constexpr KeyCode kCtrlF12 = -138;
constexpr KeyCode kCtrlF4 = -97;
constexpr KeyCode kCtrlF5 = -98;
constexpr KeyCode kCtrlHome = -119;
constexpr KeyCode kCtrlInsert = -146;
constexpr KeyCode kCtrlLeft = -115;
constexpr KeyCode kCtrlPageDown = -118;
constexpr KeyCode kCtrlPageUp = -132;
constexpr KeyCode kCtrlRight = -116;
constexpr KeyCode kCtrlUp = -141;
constexpr KeyCode kDelete = -83;
constexpr KeyCode kDown = -80;
constexpr KeyCode kEnd = -79;
// F1 to F10 lie in blocks of ten that start at 59 plain, 84 with Shift, 94 with Ctrl and 104 with
// Alt, so Ctrl+F4 is 94 + 3 = 97. F11 and F12 stand outside the blocks, in pairs from 133: plain,
// Shift, Ctrl, Alt, which makes Alt+F12 140.
constexpr KeyCode kF1 = -59;
constexpr KeyCode kF10 = -68;
constexpr KeyCode kF11 = -133;
constexpr KeyCode kF12 = -134;
constexpr KeyCode kF2 = -60;
constexpr KeyCode kF3 = -61;
constexpr KeyCode kF4 = -62;
constexpr KeyCode kF5 = -63;
constexpr KeyCode kF6 = -64;
constexpr KeyCode kF7 = -65;
constexpr KeyCode kF8 = -66;
constexpr KeyCode kF9 = -67;
constexpr KeyCode kHome = -71;
constexpr KeyCode kInsert = -82;
constexpr KeyCode kLeft = -75;
constexpr KeyCode kPageDown = -81;
constexpr KeyCode kPageUp = -73;
constexpr KeyCode kRight = -77;
constexpr KeyCode kShiftF1 = -84;
constexpr KeyCode kShiftF10 = -93;
constexpr KeyCode kShiftF11 = -135;
constexpr KeyCode kShiftTab = -15;
constexpr KeyCode kUp = -72;
// From here on the codes are characters and so positive. A Ctrl code is the low five bits of its
// character: A (65) gives 1, Z (90) gives 26 and the backslash (92) gives 28.
constexpr KeyCode kBackspace = 8;
constexpr KeyCode kTab = 9;
constexpr KeyCode kEnter = 13;
constexpr KeyCode kEsc = 27;
constexpr KeyCode kCtrlA = 1;
constexpr KeyCode kCtrlZ = 26;
constexpr KeyCode kCtrlBackslash = 28;

// Turns key presses into plain numbers, in the same order, so that a whole run of keys can be
// compared with a list in a table.
std::vector<KeyCode> Codes(const std::vector<KeyPress>& keys) {
  std::vector<KeyCode> codes;
  for (const KeyPress key : keys) codes.push_back(ToKeyCode(key));
  return codes;
}

// Feeds `bytes` in pieces of `pieceSize` (0: all at once) without any timeout.
std::vector<KeyCode> Decode(KeyDecoder& decoder, std::string_view bytes, std::size_t pieceSize) {
  std::vector<KeyPress> keys;
  // One more than the length makes a single piece, since substr stops at the end of the text.
  // Empty input feeds nothing, whatever the size.
  if (pieceSize == 0) pieceSize = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    // The time is 0 for every piece, so splitting the bytes can't run out a wait, and a deadline
    // read afterwards counts from 0.
    decoder.Feed(bytes.substr(at, pieceSize), 0, keys);
  }
  return Codes(keys);
}

// What the host sees once the terminal falls silent after `bytes`.
std::vector<KeyCode> DecodeThenWait(std::string_view bytes, std::size_t pieceSize) {
  KeyDecoder decoder;
  std::vector<KeyCode> codes = Decode(decoder, bytes, pieceSize);
  // No deadline means that nothing is held, and the codes are complete already. Otherwise one look
  // at exactly the deadline is enough to settle what was held, and the keys it releases go behind
  // the earlier ones.
  if (const std::optional<KeyDecoder::Millis> deadline = decoder.Deadline()) {
    std::vector<KeyPress> late;
    decoder.Idle(*deadline, late);
    for (const KeyCode code : Codes(late)) codes.push_back(code);
  }
  return codes;
}

// Makes the bytes readable in a failure message. A raw Esc or control byte printed there would act
// on the terminal that shows the message instead of appearing in it.
std::string Printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    // Where char is signed, the byte 0xC3 would otherwise count as -61.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      shown += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x" + std::to_string(byte) + " ";
    } else {
      shown += c;
    }
  }
  return shown;
}

struct Case {
  const char* terminal;
  // A view of a string literal, which lives as long as the program. Built from a plain literal it
  // ends at the first NUL, so a row that contains one needs the `sv` suffix, as the Ctrl+Space row
  // has.
  std::string_view bytes;
  std::vector<KeyCode> keys;
};

// Every complete key must come out at once (nothing held back) and the same whether the
// bytes arrive in one read or one at a time.
void ExpectDecodes(const Case& c) {
  SCOPED_TRACE(std::string(c.terminal) + ": " + Printable(c.bytes));
  for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(pieceSize == 0 ? "one read" : "byte by byte");
    // A new decoder for each way of feeding, so that a prefix left over from the first run can't
    // change the second.
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes, pieceSize), c.keys);
    // Matching keys alone would not show a decoder that still waits for more after a complete key;
    // a deadline left standing does.
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
  }
}

TEST(KeyDecoder, CursorAndEditingKeysOfEachTerminal) {
  // In the xterm rows the second parameter is one more than a sum of Shift 1, Alt 2, Ctrl 4 and
  // Meta 8. So `1;6D` is 1 + 1 + 4, Ctrl+Shift+Left, and comes out as Ctrl+Left because Shift is
  // dropped on the arrows; `1;9A` is Meta+Up and comes out as Alt+Up. rxvt puts the modifier in
  // the final byte instead: `^` for Ctrl, `$` for Shift, `@` for both. The final byte also decides
  // between `[4~`, which is End, and `[4h`, which is Insert.
  const Case cases[] = {
      {"xterm", "\x1b[A", {kUp}},
      {"xterm", "\x1b[B", {kDown}},
      {"xterm", "\x1b[C", {kRight}},
      {"xterm", "\x1b[D", {kLeft}},
      {"xterm application cursor", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
      {"xterm", "\x1b[H", {kHome}},
      {"xterm", "\x1b[F", {kEnd}},
      {"xterm application cursor", "\x1bOH\x1bOF", {kHome, kEnd}},
      {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kInsert, kDelete, kPageUp, kPageDown}},
      {"xterm", "\x1b[1;5D", {kCtrlLeft}},
      {"xterm", "\x1b[1;5C", {kCtrlRight}},
      {"xterm", "\x1b[1;5H\x1b[1;5F", {kCtrlHome, kCtrlEnd}},
      {"xterm", "\x1b[5;5~\x1b[6;5~", {kCtrlPageUp, kCtrlPageDown}},
      {"xterm", "\x1b[1;5A\x1b[1;5B", {kCtrlUp, kCtrlDown}},
      {"xterm Shift+arrow is the plain arrow", "\x1b[1;2D\x1b[1;2C", {kLeft, kRight}},
      {"xterm Ctrl+Shift+Left", "\x1b[1;6D", {kCtrlLeft}},
      {"xterm Alt+Left, Alt+Home", "\x1b[1;3D\x1b[1;3H", {kAltLeft, kAltHome}},
      {"xterm Meta+Up", "\x1b[1;9A", {kAltUp}},
      {"xterm Ctrl+Insert, Ctrl+Delete", "\x1b[2;5~\x1b[3;5~", {kCtrlInsert, kCtrlDelete}},
      {"xterm Shift+Tab", "\x1b[Z", {kShiftTab}},
      {"old xterm", "\x1b[5D\x1b[5C", {kCtrlLeft, kCtrlRight}},
      {"old xterm", "\x1bO5D\x1bO5C", {kCtrlLeft, kCtrlRight}},
      {"VT220 Find and Select", "\x1b[1~\x1b[4~", {kHome, kEnd}},
      {"VT220", "\x1bOA\x1b[2~\x1b[3~", {kUp, kInsert, kDelete}},
      {"rxvt", "\x1b[7~\x1b[8~", {kHome, kEnd}},
      {"rxvt Ctrl+arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {kCtrlUp, kCtrlDown, kCtrlRight, kCtrlLeft}},
      {"rxvt Shift+arrows", "\x1b[a\x1b[b\x1b[c\x1b[d", {kUp, kDown, kRight, kLeft}},
      {"rxvt Ctrl+Home, Ctrl+End", "\x1b[7^\x1b[8^", {kCtrlHome, kCtrlEnd}},
      {"rxvt Ctrl+PgUp, Ctrl+PgDn", "\x1b[5^\x1b[6^", {kCtrlPageUp, kCtrlPageDown}},
      {"rxvt Ctrl+Delete, Ctrl+Shift+Delete", "\x1b[3^\x1b[3@", {kCtrlDelete, kCtrlDelete}},
      {"rxvt Shift+Home, Shift+PgDn", "\x1b[7$\x1b[6$", {kHome, kPageDown}},
      {"Linux console", "\x1b[1~\x1b[4~", {kHome, kEnd}},
      {"Linux console",
       "\x1b[A\x1b[D\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {kUp, kLeft, kInsert, kDelete, kPageUp, kPageDown}},
      {"tmux Home and End", "\x1b[1~\x1b[4~", {kHome, kEnd}},
      {"tmux", "\x1bOA\x1b[1;5D\x1b[1;5C\x1b[1;5H", {kUp, kCtrlLeft, kCtrlRight, kCtrlHome}},
      {"GNU screen Home and End", "\x1b[1~\x1b[4~", {kHome, kEnd}},
      {"GNU screen", "\x1bOD\x1bOC\x1b[3~", {kLeft, kRight, kDelete}},
      {"st normal keypad Insert and Delete", "\x1b[4h\x1b[P", {kInsert, kDelete}},
      {"st transmit keypad Insert and Delete", "\x1b[2~\x1b[3~", {kInsert, kDelete}},
      {"st Alt+Insert, Alt+Delete", "\x1b\x1b[4h\x1b\x1b[P", {kAltInsert, kAltDelete}},
      {"st Shift+Insert and Shift+Delete are no keys here", "\x1b[4l\x1b[2Kx", {'x'}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// The answers to the start-up requests come on the same line as the keys: none of their
// bytes may be typed, however they are split, and what they say is kept.
TEST(KeyDecoder, TerminalReportsAreNeverKeys) {
  struct ReportCase {
    const char* what;
    std::string_view bytes;
    std::vector<KeyCode> keys;
    // The number before ` q` in a cursor style report, or empty when no usable report was
    // completed.
    std::optional<int> cursorStyle;
    bool deviceAttributes;
  };
  // The digit before `$r` doesn't decide whether a style is kept: `0$r6 q` still gives 6, while
  // `0$r` with nothing after it gives none. The style counts only once the report has ended
  // properly, so the overlong and the cancelled rows keep none although both begin with a good `2
  // q`. In the last row an Esc in front of a report is the Esc key; it is neither taken for Alt
  // nor dropped with the report.
  const ReportCase cases[] = {
      {"xterm: a steady block, then its attributes",
       "\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28cx",
       {'x'},
       2,
       true},
      {"a blinking underline", "\x1bP1$r3 q\x1b\\x", {'x'}, 3, false},
      {"an older xterm's valid answer", "\x1bP0$r6 q\x1b\\", {}, 6, false},
      {"the request not understood", "\x1bP0$r\x1b\\\x1b[?1;2cx", {'x'}, std::nullopt, true},
      {"another setting's answer", "\x1bP1$r0m\x1b\\x", {'x'}, std::nullopt, false},
      {"a style number out of range", "\x1bP1$r123 q\x1b\\x", {'x'}, std::nullopt, false},
      {"an unknown device control string", "\x1bPzz\x01\r\x7f\x1b\\x", {'x'}, std::nullopt, false},
      {"an overlong one",
       "\x1bP1$r2 q0123456789012345678901234567890123\x1b\\x",
       {'x'},
       std::nullopt,
       false},
      {"cancelled by CAN", "\x1bP1$r2 q\x18x", {'x'}, std::nullopt, false},
      {"broken off by a key", "\x1bP1$r\x1b[Ax", {kUp, 'x'}, std::nullopt, false},
      {"keys typed before and after", "a\x1bP1$r1 q\x1b\\b", {'a', 'b'}, 1, false},
      {"VTE's attributes", "\x1b[?65;1;9cx", {'x'}, std::nullopt, true},
      {"the Linux console's attributes", "\x1b[?6cx", {'x'}, std::nullopt, true},
      {"Esc typed just before the answers",
       "\x1b\x1bP1$r2 q\x1b\\\x1b\x1b[?6c",
       {kEsc, kEsc},
       2,
       true},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.bytes));
    // Pieces of 3 put the cuts in other places than single bytes do, with parts of a report
    // arriving together.
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      KeyDecoder decoder;
      EXPECT_EQ(Decode(decoder, c.bytes, pieceSize), c.keys) << "pieces of " << pieceSize;
      EXPECT_EQ(decoder.Deadline(), std::nullopt);
      EXPECT_EQ(decoder.replies().cursorStyle, c.cursorStyle);
      EXPECT_EQ(decoder.replies().deviceAttributes, c.deviceAttributes);
    }
  }
}

TEST(KeyDecoder, FunctionKeysOfEachTerminal) {
  // The numbers before `~` have gaps: F5 is 15 but F6 is 17, F10 is 21 but F11 is 23, so a key
  // can't be found by adding to the number of F1. F1 to F4 come in three spellings: `OP` to `OS`,
  // `[11~` to `[14~`, and the Linux console's `[[A` to `[[D`. In the last, the second bracket must
  // not be taken for a final byte, or the letter after it would be typed.
  const Case cases[] = {
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kF2, kF3, kF4}},
      {"xterm F5-F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {kF5, kF6, kF7, kF8, kF9, kF10}},
      {"xterm F11 and F12", "\x1b[23~\x1b[24~", {kF11, kF12}},
      {"xterm Shift+F1, Ctrl+F4, Alt+F2",
       "\x1b[1;2P\x1b[1;5S\x1b[1;3Q",
       {kShiftF1, kCtrlF4, kAltF2}},
      {"xterm Ctrl+F5, Shift+F10", "\x1b[15;5~\x1b[21;2~", {kCtrlF5, kShiftF10}},
      {"xterm Shift+F11, Ctrl+F12, Alt+F12",
       "\x1b[23;2~\x1b[24;5~\x1b[24;3~",
       {kShiftF11, kCtrlF12, kAltF12}},
      {"old xterm Shift+F1", "\x1bO2P", {kShiftF1}},
      {"VT220 PF1-PF4", "\x1bOP\x1bOS", {kF1, kF4}},
      {"VT220 F6-F10", "\x1b[17~\x1b[21~", {kF6, kF10}},
      {"rxvt F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {kF1, kF2, kF3, kF4, kF5}},
      {"rxvt Ctrl+F1, Shift+F11", "\x1b[11^\x1b[23$", {kCtrlF1, kShiftF11}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {kF1, kF2, kF3, kF4, kF5}},
      {"Linux console F6, F12", "\x1b[17~\x1b[24~", {kF6, kF12}},
      {"tmux", "\x1bOP\x1b[15~\x1b[23~", {kF1, kF5, kF11}},
      {"GNU screen", "\x1bOQ\x1b[24~", {kF2, kF12}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  // Some literals are split because a hex escape takes in all the hex digits that follow: `\x1b`
  // before `a` or `1` needs the break, before `q` or `L` it doesn't. `\r\r\n\n` gives three
  // Enters: the first CR, then CR LF as one, then the lone LF. An Esc joins the next key as Alt
  // only where the PC has a code for that pair; otherwise both come out, as Esc and a period do.
  // Of several Escs the last one joins: Esc Esc Esc `[A` is Esc, then Alt+Up.
  const Case cases[] = {
      {"any", "aZ~ 0", {'a', 'Z', '~', ' ', '0'}},
      {"any Backspace as DEL", "\x7f", {kBackspace}},
      {"any Backspace as Ctrl+H", "\x08", {kBackspace}},
      {"any Enter as CR", "\r", {kEnter}},
      {"any Enter as LF", "\n", {kEnter}},
      {"any CR LF is one Enter", "\r\n", {kEnter}},
      {"any two Enters", "\r\r\n\n", {kEnter, kEnter, kEnter}},
      {"any Tab", "\t", {kTab}},
      {"any Ctrl+A, Ctrl+Z, Ctrl+\\", "\x01\x1a\x1c", {kCtrlA, kCtrlZ, kCtrlBackslash}},
      {"any Ctrl+Space sends NUL", "\0"sv, {}},
      {"xterm keypad Enter", "\x1bOM", {kEnter}},
      {"xterm keypad operators",
       "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo",
       {'*', '+', ',', '-', '.', '/'}},
      {"xterm keypad digits", "\x1bOp\x1bOq\x1bOx\x1bOy", {'0', '1', '8', '9'}},
      {"xterm keypad equals", "\x1bOX", {'='}},
      {"VT220 keypad", "\x1bOu\x1bOM", {'5', kEnter}},
      {"xterm Alt+Q, Alt+P", "\x1bq\x1bp", {kAltQ, kAltP}},
      {"xterm Alt+A, Alt+L",
       "\x1b"
       "a\x1bL",
       {kAltA, kAltL}},
      {"xterm Alt+Z, Alt+M", "\x1bz\x1bM", {kAltZ, kAltM}},
      {"xterm Alt+1, Alt+9, Alt+0",
       "\x1b"
       "1\x1b"
       "9\x1b"
       "0",
       {kAlt1, kAlt9, kAlt0}},
      {"xterm Alt+minus, Alt+equals", "\x1b-\x1b=", {kAltMinus, kAltEquals}},
      {"xterm Alt+Backspace", "\x1b\x7f", {kAltBackspace}},
      {"xterm Alt+Enter", "\x1b\r\n", {kAltEnter}},
      {"xterm Alt+Tab", "\x1b\t", {kAltTab}},
      {"xterm Alt+period has no PC code: Esc, then the key", "\x1b.x", {kEsc, '.', 'x'}},
      {"xterm Alt+slash, Alt+semicolon", "\x1b/\x1b;", {kEsc, '/', kEsc, ';'}},
      {"xterm Ctrl+Alt+A: Esc, then Ctrl+A", "\x1b\x01", {kEsc, kCtrlA}},
      {"xterm Alt+Space", "\x1b ", {kEsc, ' '}},
      {"Esc then Alt+X", "\x1b\x1bx", {kEsc, kAltX}},
      {"Esc then Alt+period", "\x1b\x1b.", {kEsc, kEsc, '.'}},
      {"Esc Esc then Alt+Up", "\x1b\x1b\x1b[A", {kEsc, kAltUp}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
  // Each character becomes its code page 437 byte, such as 130 for e acute, and one without a
  // place there gives no key. The malformed rows end in a plain character or a key to show where
  // decoding picks up again: the byte that cuts a character short is not lost with it, so `\xc3`
  // then `a` still types the `a`, and `\xe2\x94` then Esc `[A` is still Up.
  const Case cases[] = {
      {"UTF-8 e acute", "\xc3\xa9", {130}},
      {"UTF-8 u umlaut and sharp s", "\xc3\xbc\xc3\x9f", {129, 225}},
      {"UTF-8 box drawing", "\xe2\x94\x80\xe2\x96\x91", {196, 176}},
      {"UTF-8 no-break space", "\xc2\xa0", {255}},
      {"UTF-8 without a PC character",
       "a\xe7\x94\xa8"
       "b\xf0\x9f\x98\x80",
       {'a', 'b'}},
      {"UTF-8 smiley would be Ctrl+A", "\xe2\x98\xba", {}},
      {"UTF-8 overlong", "\xc0\x80\xe0\x80\x80\xf0\x80\x80\x80x", {'x'}},
      {"UTF-8 surrogate", "\xed\xa0\x80x", {'x'}},
      {"UTF-8 past U+10FFFF", "\xf4\x90\x80\x80x", {'x'}},
      {"UTF-8 cut short by ASCII",
       "\xc3"
       "a",
       {'a'}},
      {"UTF-8 cut short by Esc", "\xe2\x94\x1b[A", {kUp}},
      {"UTF-8 stray bytes",
       "\x80\xbf\xfe\xff"
       "b",
       {'b'}},
      {"UTF-8 after Esc: Esc, then the character", "\x1b\xc3\xa9x", {kEsc, 130, 'x'}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// rxvt, urxvt and terminals whose Meta sends Esc put an Esc before the key's sequence.
TEST(KeyDecoder, EscBeforeASequenceIsAlt) {
  // Alt replaces Ctrl and Shift here: rxvt's Alt+Ctrl+Up comes out as Alt+Up. A key without an Alt
  // code keeps its own code, as Shift+Tab does. The Esc belongs to the sequence behind it, so an
  // unknown sequence takes it along instead of leaving an Esc key that nobody pressed. The last
  // two rows check that the Alt is forgotten after a key and also after a sequence that was broken
  // off.
  const Case cases[] = {
      {"Alt+arrows",
       "\x1b\x1b[A\x1b\x1b[B\x1b\x1b[D\x1b\x1b[C",
       {kAltUp, kAltDown, kAltLeft, kAltRight}},
      {"Alt+arrows in application mode", "\x1b\x1bOA\x1b\x1bOD", {kAltUp, kAltLeft}},
      {"Alt+Home, Alt+End",
       "\x1b\x1b[7~\x1b\x1b[8~\x1b\x1b[H\x1b\x1bOF",
       {kAltHome, kAltEnd, kAltHome, kAltEnd}},
      {"Alt+PgUp, Alt+PgDn", "\x1b\x1b[5~\x1b\x1b[6~", {kAltPageUp, kAltPageDown}},
      {"Alt+Insert, Alt+Delete", "\x1b\x1b[2~\x1b\x1b[3~", {kAltInsert, kAltDelete}},
      {"Alt+F1, Alt+F4", "\x1b\x1bOP\x1b\x1bOS", {kAltF1, kAltF4}},
      {"Alt+F5, Alt+F10", "\x1b\x1b[15~\x1b\x1b[21~", {kAltF5, kAltF10}},
      {"rxvt Alt+F1", "\x1b\x1b[11~", {kAltF1}},
      {"Linux console Alt+F1", "\x1b\x1b[[A", {kAltF1}},
      {"Alt+F11, Alt+F12", "\x1b\x1b[23~\x1b\x1b[24~", {kAltF11, kAltF12}},
      {"rxvt Alt+Ctrl+Up, Alt+Shift+Up", "\x1b\x1bOa\x1b\x1b[a", {kAltUp, kAltUp}},
      {"rxvt Alt+Ctrl+Home, Alt+Shift+End", "\x1b\x1b[7^\x1b\x1b[8$", {kAltHome, kAltEnd}},
      {"Alt+Shift+Tab has no Alt code: Shift+Tab", "\x1b\x1b[Z", {kShiftTab}},
      {"Alt+keypad Enter has no Alt code: Enter", "\x1b\x1bOM", {kEnter}},
      {"an unknown sequence goes with its Esc", "\x1b\x1b[99~x", {'x'}},
      {"the Alt is for one key only", "\x1b\x1b[A\x1b[A", {kAltUp, kUp}},
      {"the Alt ends with a sequence broken off", "\x1b\x1b[1\x1b[A", {kUp}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // The plain characters after the sequences are the witnesses: a decoder that stopped too early
  // would type the rest of the sequence in front of them. An X10 mouse report is the odd one,
  // because the three bytes after `[M` belong to it whatever they are, even an Esc. In `12;5R` the
  // 5 would be a valid Ctrl modifier, so the first parameter has to be looked at too.
  const Case cases[] = {
      {"unknown key number", "\x1b[99~x", {'x'}},
      {"unknown final", "\x1b[1;5Xx", {'x'}},
      {"keypad 5 of xterm and the Linux console", "\x1b[E\x1b[Gx", {'x'}},
      {"too many parameters", "\x1b[1;5;7;9Ax\x1b[3;5;1~y", {'x', 'y'}},
      {"modifier out of range", "\x1b[1;77Dx", {'x'}},
      {"cursor position report", "\x1b[24;80Rx\x1b[12;40Rx\x1b[12;5Rx", {'x', 'x', 'x'}},
      {"device attributes report", "\x1b[?1;2cx\x1b[>0;95;0cx", {'x', 'x'}},
      {"intermediate byte", "\x1b[2 qx", {'x'}},
      {"xterm modifyOtherKeys", "\x1b[27;5;9~x", {'x'}},
      {"kitty keyboard report", "\x1b[97;5ux", {'x'}},
      {"overlong parameter run", "\x1b[1111111111111111111111111111111111111111~x", {'x'}},
      {"unknown SS3 final", "\x1bO~x\x1bOzx", {'x', 'x'}},
      {"SS3 keypad with a parameter", "\x1bO5jx", {'x'}},
      {"Linux console unknown letter", "\x1b[[Zx", {'x'}},
      {"doubled bracket before a number", "\x1b[[5~x", {kPageUp, 'x'}},
      {"xterm focus in and out", "\x1b[I\x1b[Ox", {'x'}},
      {"X10 mouse report", "\x1b[M !!x", {'x'}},
      {"X10 mouse report with high bytes", "\x1b[M\xe0\xff\x1bx", {'x'}},
      {"SGR mouse press and release", "\x1b[<0;10;20M\x1b[<0;10;20mx", {'x'}},
      {"urxvt mouse report", "\x1b[32;10;20Mx", {'x'}},
      // A control byte cannot belong to a sequence: it breaks it off and is taken.
      {"control byte inside a sequence", "\x1b[1;\r", {kEnter}},
      {"Esc inside a sequence", "\x1b[1;\x1b[A", {kUp}},
      {"Backspace after a lone SS3", "\x1bO\x7f", {kBackspace}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, BracketedPasteIsTypedText) {
  // Line breaks vanish from a paste, so a pasted path that ends in one doesn't press Enter by
  // itself. The row of control bytes runs like this: `\x01` and `\x7f` are dropped, so is `[A`
  // with its Esc, `x` is typed, the sequence `Oy` is dropped, the Esc before `q` goes while `q`
  // stays, and the last lone Esc doesn't hide the end marker behind it.
  const Case cases[] = {
      {"xterm paste", "\x1b[200~abc\x1b[201~", {'a', 'b', 'c'}},
      {"paste with a trailing line break",
       "\x1b[200~C:\\PCB\r\n\x1b[201~",
       {'C', ':', '\\', 'P', 'C', 'B'}},
      {"paste with line breaks", "\x1b[200~a\rb\nc\r\nd\x1b[201~", {'a', 'b', 'c', 'd'}},
      {"paste tab becomes a blank", "\x1b[200~a\tb\x1b[201~", {'a', ' ', 'b'}},
      {"paste of UTF-8", "\x1b[200~\xc3\xa9\x1b[201~", {130}},
      {"paste of control bytes and sequences",
       "\x1b[200~\x01\x7f\x1b[Ax\x1bOy\x1bq\x1b\x1b[201~",
       {'x', 'q'}},
      {"keys after the paste are keys again", "\x1b[200~a\x1b[201~\r\x1b[D", {'a', kEnter, kLeft}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, PasteWaitsForItsEndMarker) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  // The paste breaks off in the middle of its end marker. Those bytes could still turn out to be
  // something else, yet the long wait of the paste applies to them, not the 25 ms of a lone Esc.
  decoder.Feed("\x1b[200~ab\x1b[20", 0, keys);
  EXPECT_EQ(decoder.Deadline(), 1000) << "a slow paste must not be cut by the Esc wait";
  decoder.Idle(999, keys);
  // `1~` completes the marker begun earlier, so the CR after it is outside the paste and counts as
  // Enter, 13. Inside the paste it would have been dropped.
  decoder.Feed("1~\r", 999, keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{'a', 'b', 13}));
}

TEST(KeyDecoder, EscAloneWaitsThenTimesOut) {
  struct WaitCase {
    const char* what;
    std::string_view bytes;
    std::vector<KeyCode> before;  // keys out before the wait
    std::vector<KeyCode> after;   // keys the timeout adds
  };
  // A held Esc may still become the Alt of the sequence that follows, so up to two are kept back:
  // the third Esc lets the first one out before the wait. Esc O and Esc P open longer sequences
  // but are Alt keys as well, and silence settles them as those. Sequences cut off later than that
  // can't be keys and leave nothing.
  const WaitCase cases[] = {
      {"lone Esc", "\x1b", {}, {kEsc}},
      {"Esc Esc", "\x1b\x1b", {}, {kEsc, kEsc}},
      {"Esc Esc Esc", "\x1b\x1b\x1b", {kEsc}, {kEsc, kEsc}},
      {"Esc then Esc O is Esc, Alt+O", "\x1b\x1bO", {}, {kEsc, kAltO}},
      {"partial CSI after Esc is dropped with it", "\x1b\x1b[1;", {}, {}},
      {"typed text then Esc", "ab\x1b", {'a', 'b'}, {kEsc}},
      {"Esc O is Alt+O", "\x1bO", {}, {kAltO}},
      {"Esc P is Alt+P, not a report", "\x1bP", {}, {kAltP}},
      {"partial CSI is dropped", "\x1b[1;5", {}, {}},
      {"partial Linux function key is dropped", "\x1b[[", {}, {}},
      {"partial SS3 with a parameter is dropped", "\x1bO5", {}, {}},
      {"partial mouse report is dropped", "\x1b[M !", {}, {}},
      {"partial UTF-8 is dropped", "\xe2\x94", {}, {}},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.bytes));
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}}) {
      KeyDecoder decoder;
      EXPECT_EQ(Decode(decoder, c.bytes, pieceSize), c.before);
      // The bytes were all fed at time 0, so the 25 ms end at 25 for both piece sizes.
      EXPECT_EQ(decoder.Deadline(), 25);
      std::vector<KeyPress> late;
      // One millisecond early must change nothing, and the same decoder is then asked again at 25,
      // so this look also must not restart the wait.
      decoder.Idle(24, late);
      EXPECT_EQ(Codes(late), std::vector<KeyCode>{}) << "held for 25 ms, not less";
      decoder.Idle(25, late);
      EXPECT_EQ(Codes(late), c.after);
      EXPECT_EQ(decoder.Deadline(), std::nullopt);
      // Whatever was held is gone: the next key comes out alone.
      EXPECT_EQ(Decode(decoder, "x", 0), std::vector<KeyCode>{'x'});
    }
  }
}

TEST(KeyDecoder, EscFollowedInTimeIsASequence) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  // The clock stands still at 0 throughout: what matters is that a deadline stays set after each
  // unfinished piece, and is gone as soon as the final `D` completes Ctrl+Left.
  decoder.Feed("\x1b", 0, keys);
  EXPECT_TRUE(decoder.Deadline());
  decoder.Feed("[", 0, keys);
  EXPECT_TRUE(decoder.Deadline());
  decoder.Feed("1;5", 0, keys);
  EXPECT_TRUE(decoder.Deadline());
  decoder.Feed("D", 0, keys);
  EXPECT_FALSE(decoder.Deadline());
  EXPECT_EQ(Codes(keys), std::vector<KeyCode>{kCtrlLeft});
}

// st in its normal keypad mode, as its description would not say; and keys a
// description may list that the built-in tables read otherwise or not at all.
TEST(KeyDecoder, KeyStringsAddedAtRunTimeComeFirst) {
  // This decoder only collects the strings; the rows below run on copies of it. The last string,
  // Esc and a tab, replaces a built-in meaning, since the same two bytes are Alt+Tab without it.
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.AddKeyString("\x1b[4h", KeyPress::Extended(scan::kInsert)));
  EXPECT_TRUE(decoder.AddKeyString("\x1b[P", KeyPress::Extended(scan::kDelete)));
  EXPECT_TRUE(decoder.AddKeyString("\x1bOw", KeyPress::Extended(scan::kHome)));
  EXPECT_TRUE(decoder.AddKeyString("\x1b[1;5$", KeyPress::Extended(scan::kCtrlEnd)));
  EXPECT_TRUE(decoder.AddKeyString("\x1b\t", KeyPress::Extended(scan::kShiftTab)));
  // An added string has to match from its start to its end: `[14h` is not `[4h` and is dropped.
  // Esc in front turns an added sequence into its Alt key, Insert into Alt+Insert. Before the
  // two-byte string Esc and tab, though, an extra Esc stays a key of its own. Inside a paste the
  // added strings are dropped like other sequences.
  const Case cases[] = {
      {"st Insert and Delete", "\x1b[4h\x1b[P", {kInsert, kDelete}},
      {"an SS3 string over the keypad", "\x1bOwx", {kHome, 'x'}},
      {"an rxvt-style final", "\x1b[1;5$", {kCtrlEnd}},
      {"the built-in keys stay", "\x1b[A\x1bOP\x1b[4~\x1b[1;5P", {kUp, kF1, kEnd, kCtrlF1}},
      {"a longer sequence is another key", "\x1b[14h\x1b[4hx", {kInsert, 'x'}},
      {"inside a paste it is text", "\x1b[200~a\x1b[4hb\x1b[201~", {'a', 'b'}},
      {"with Esc before it, Alt",
       "\x1b\x1b[4h\x1b\x1bOw\x1b\x1b[1;5$",
       {kAltInsert, kAltHome, kAltEnd}},
      {"Esc and one byte: the Linux console's Shift+Tab",
       "\x1b\t\x1b\x1b\tx",
       {kShiftTab, kEsc, kShiftTab, 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + ": " + Printable(c.bytes));
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}}) {
      // The copy brings the added strings along but starts with nothing held, so the rows and
      // piece sizes don't affect each other.
      KeyDecoder copy = decoder;
      EXPECT_EQ(Decode(copy, c.bytes, pieceSize), c.keys);
    }
  }
  // Many of these are the beginning of something longer or mean something already. Taking `\x1b[`
  // as a key, for example, would end every arrow key after two bytes and type its last letter;
  // `[200~` and `[201~` have to keep marking a paste, and `[?1;2c` is a terminal's report.
  for (const std::string_view refused :
       {"\x7f"sv, "\x1b"sv, "\x1b["sv, "\x1b[M"sv, "\x1b[["sv, "\x1b[200~"sv, "\x1b[201~"sv,
        "\x1bO5"sv, "\x1b[1\x01A"sv, "\x1bP"sv, "\x1bO"sv, "\x1b[?+$"sv, "\x1b[?1;2c"sv,
        "\x1b\x1b"sv, "\x1b\xc3"sv, "\x1bxA"sv, "\x1b[11111111111111111111~"sv}) {
    EXPECT_FALSE(decoder.AddKeyString(refused, KeyPress::Character('x'))) << Printable(refused);
  }
}

// What the terminal sent and when, or (no bytes) a look at a silent terminal.
struct Moment {
  // Milliseconds on the test's own clock, counted from its zero and not from the moment before.
  KeyDecoder::Millis at;
  std::string_view bytes;
};
// Empty bytes are the mark of a look, so a Moment can't stand for feeding an empty text.
constexpr Moment Silent(KeyDecoder::Millis at) {
  return {at, {}};
}

struct TimedCase {
  const char* what;
  std::vector<Moment> moments;
  std::vector<KeyCode> keys;
};

// Plays the moments on one decoder and compares all the keys at the end. When a key came out is
// therefore not checked directly; a row shows it by ending early, or by what later bytes turn
// into.
void ExpectTimedDecode(const TimedCase& c) {
  SCOPED_TRACE(c.what);
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  for (const Moment& moment : c.moments) {
    if (moment.bytes.empty()) {
      decoder.Idle(moment.at, keys);
    } else {
      // Feed is given the time but doesn't end a wait that has run out; that takes a call of Idle.
      // Esc at 0 and `[A` at 40 with no look between them are therefore still Up.
      decoder.Feed(moment.bytes, moment.at, keys);
    }
  }
  EXPECT_EQ(Codes(keys), c.keys);
}

TEST(KeyDecoderTime, EscAndUnfinishedSequencesWait25MsFromTheLatestByte) {
  // Rows come in pairs around the limit: a look at 24 keeps the Esc, a look at 25 releases it.
  // With bytes at 0 and 20 the wait ends at 45, so the look at 44 leaves the sequence whole. Once
  // a sequence is given up, the rest of its bytes are ordinary input: `5D` types 5 and D. After a
  // report given up at 1000, ` q` is typed and the closing Esc and backslash become two keys,
  // because Alt+backslash has no code.
  const TimedCase cases[] = {
      {"Esc still held after 24 ms", {{0, "\x1b"}, Silent(24)}, {}},
      {"Esc is the Esc key after 25 ms", {{0, "\x1b"}, Silent(25)}, {kEsc}},
      {"the wait runs from when the Esc came", {{100, "\x1b"}, Silent(124), Silent(125)}, {kEsc}},
      {"Esc then a sequence 24 ms later is Up", {{0, "\x1b"}, Silent(24), {24, "[A"}}, {kUp}},
      {"Esc then a sequence 25 ms later is Esc and typed text",
       {{0, "\x1b"}, Silent(25), {25, "[A"}},
       {kEsc, '[', 'A'}},
      {"a sequence split across two reads with a pause",
       {{0, "\x1b[1;"}, Silent(20), {20, "5D"}},
       {kCtrlLeft}},
      {"a sequence cut by a pause too long is dropped",
       {{0, "\x1b[1;"}, Silent(25), {25, "5D"}},
       {'5', 'D'}},
      {"the wait starts again with every byte",
       {{0, "\x1b["}, {20, "1;"}, Silent(44), {44, "5D"}},
       {kCtrlLeft}},
      {"bytes already waiting when the wait ran out still count", {{0, "\x1b"}, {40, "[A"}}, {kUp}},
      {"Esc Esc ends as two Esc keys", {{0, "\x1b\x1b"}, Silent(25)}, {kEsc, kEsc}},
      {"Esc O waits like Esc", {{0, "\x1bO"}, Silent(24), {24, "A"}}, {kUp}},
      {"unfinished UTF-8 within the wait", {{0, "\xe2\x94"}, Silent(24), {24, "\x80"}}, {196}},
      {"unfinished UTF-8 after the wait is dropped",
       {{0, "\xe2\x94"}, Silent(25), {25, "\x80x"}},
       {'x'}},
      {"Enter does not wait", {{0, "\r"}, Silent(1)}, {kEnter}},
      {"a report begun waits like a paste",
       {{0, "\x1bP1$r"}, Silent(999), {999, "2 q\x1b\\x"}},
       {'x'}},
      {"a report without its end is dropped after a second",
       {{0, "\x1bP1$r"}, Silent(1000), {1000, "2 q\x1b\\x"}},
       {'2', ' ', 'q', kEsc, '\\', 'x'}},
  };
  for (const TimedCase& c : cases) ExpectTimedDecode(c);
}

TEST(KeyDecoderTime, APasteWithoutItsEndMarkerEndsAfterASecondOfSilence) {
  // The times show which wait is in force. In the second row the look at 1000 ends the paste, so
  // the CR and `[A` are keys again and the lone Esc waits until 1025. In the third row the `b` at
  // 900 moves the end to 1900, so the look at 1000 changes nothing and the CR is dropped as pasted
  // text. In the last row `200~` follows at 10 and opens a paste, which is over at 1010.
  const TimedCase cases[] = {
      {"keys are text while the paste may go on",
       {{0, "\x1b[200~ab"}, Silent(999), {999, "\r\x1b[A"}},
       {'a', 'b'}},
      {"a second of silence ends the paste",
       {{0, "\x1b[200~ab"}, Silent(1000), {1000, "\r\x1b[A\x1b"}, Silent(1025)},
       {'a', 'b', kEnter, kUp, kEsc}},
      {"the second runs from the latest pasted byte",
       {{0, "\x1b[200~a"}, {900, "b"}, Silent(1000), {1000, "\r"}},
       {'a', 'b'}},
      {"an end marker cut by the pause goes with the paste",
       {{0, "\x1b[200~a\x1b[20"}, Silent(1000), {1000, "1~\r"}},
       {'a', '1', '~', kEnter}},
      {"Alt+[ typed, then 200~, then keys after the pause",
       {{0, "\x1b["}, {10, "200~"}, Silent(1010), {1500, "\x1b[D"}},
       {kLeft}},
  };
  for (const TimedCase& c : cases) ExpectTimedDecode(c);
}

TEST(KeyDecoderTime, TheDeadlineSaysWhenToLookNext) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("\x1b", 100, keys);
  // The Esc came at 100 and is held for 25 ms.
  EXPECT_EQ(decoder.Deadline(), 125);
  decoder.Feed("[200~x", 110, keys);
  // The paste marker replaces the short wait by a second from the latest bytes: 110 + 1000. The
  // end marker then leaves nothing to wait for.
  EXPECT_EQ(decoder.Deadline(), 1110);
  decoder.Feed("\x1b[201~", 120, keys);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(Codes(keys), std::vector<KeyCode>{'x'});
}

TEST(KeyDecoder, CrThenLfInALaterReadIsStillOneEnter) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  decoder.Feed("\r", 0, keys);
  EXPECT_FALSE(decoder.Deadline()) << "Enter must not wait for a LF that may never come";
  // The decoder remembers the CR without a deadline and drops one LF that comes directly after it.
  // The second LF follows an `x`, so it is an Enter of its own.
  decoder.Feed("\nx\n", 0, keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{kEnter, 'x', kEnter}));
}

TEST(ApplyConsoleModifiers, GivesTheLinuxConsolesCursorKeysTheirCtrlAndAltCodes) {
  // Bits of the Linux console's shift state. The left Ctrl key has its own bit next to the general
  // one, and setting it as well must not change the result.
  constexpr int kShift = 1, kAltGr = 2, kCtrl = 4, kAlt = 8, kCtrlLeftSide = 64;
  struct ModifierCase {
    std::uint8_t scan;
    int shiftState;
    KeyCode expected;
  };
  // Alt wins when Ctrl is held too, while Shift and AltGr alone leave the key as it is. F1 with
  // Ctrl stays F1, since the adjustment is for the cursor and editing keys. A key that already has
  // its Ctrl code passes unchanged, so a terminal that reports Ctrl itself isn't adjusted twice.
  const ModifierCase cases[] = {
      {scan::kLeft, kCtrl, kCtrlLeft},
      {scan::kRight, kCtrl, kCtrlRight},
      {scan::kHome, kCtrl, kCtrlHome},
      {scan::kEnd, kCtrl, kCtrlEnd},
      {scan::kUp, kCtrl, kCtrlUp},
      {scan::kDown, kCtrl, kCtrlDown},
      {scan::kPageUp, kCtrl, kCtrlPageUp},
      {scan::kPageDown, kCtrl, kCtrlPageDown},
      {scan::kInsert, kCtrl, kCtrlInsert},
      {scan::kDelete, kCtrl, kCtrlDelete},
      {scan::kLeft, kAlt, kAltLeft},
      {scan::kPageDown, kAlt, kAltPageDown},
      {scan::kLeft, kCtrl | kAlt, kAltLeft},
      {scan::kLeft, kShift | kCtrl, kCtrlLeft},
      {scan::kLeft, kCtrl | kCtrlLeftSide, kCtrlLeft},
      {scan::kLeft, 0, kLeft},
      {scan::kLeft, kShift, kLeft},
      {scan::kLeft, kAltGr, kLeft},
      {scan::kF1, kCtrl, kF1},
      {scan::kCtrlLeft, kCtrl, kCtrlLeft},
  };
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scan " << int{c.scan} << " state " << c.shiftState);
    EXPECT_EQ(ToKeyCode(ApplyConsoleModifiers(KeyPress::Extended(c.scan), c.shiftState)),
              c.expected);
  }
  // Characters pass through whatever is held; Enter stays 13 even with Ctrl and Alt down.
  EXPECT_EQ(ApplyConsoleModifiers(KeyPress::Character('a'), kCtrl), KeyPress::Character('a'));
  EXPECT_EQ(ApplyConsoleModifiers(KeyPress::Character(13), kCtrl | kAlt), KeyPress::Character(13));
}

TEST(ApplyConsoleModifiers, TellsTheConsolesLeftFromCtrlLeft) {
  // The Linux console sends the same bytes for Left and Ctrl+Left.
  for (const auto& [shiftState, expected] :
       {std::pair{0, KeyCode{kLeft}}, std::pair{4, KeyCode{kCtrlLeft}}}) {
    KeyDecoder decoder;
    std::vector<KeyPress> keys;
    decoder.Feed("\x1b[D", 0, keys);
    // An ASSERT, because the next line reads `keys[0]` and must not run without a key.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ToKeyCode(ApplyConsoleModifiers(keys[0], shiftState)), expected) << shiftState;
  }
}

// Random input, fed whole and in random pieces, gives the same keys, and only keys the
// PC can have: a character 1-255 or an extended key with a scan code.
TEST(KeyDecoderProperty, RandomBytesDecodeAlikeHoweverTheyAreSplit) {
  std::mt19937 random(20240611);
  // Esc and the bracket are listed more than once to be picked more often. Half of all bytes come
  // from this list, as evenly random bytes would seldom form the start of a sequence.
  constexpr std::string_view kFavoured = "\x1b\x1b\x1b[[O;~0123456789Mm<?$^@ \r\n\x7f";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < length; ++i) {
      if (random() % 2 == 0) {
        bytes += kFavoured[random() % kFavoured.size()];
      } else {
        bytes += static_cast<char>(random() % 256);
      }
    }
    SCOPED_TRACE(Printable(bytes));
    // The input fed whole is the measure for the other two runs: single bytes, then pieces of 1 to
    // 5. Waiting at the end brings out held keys too, so an input that stops in the middle of a
    // sequence is compared to its very end.
    const std::vector<KeyCode> whole = DecodeThenWait(bytes, 0);
    EXPECT_EQ(DecodeThenWait(bytes, 1), whole);
    EXPECT_EQ(DecodeThenWait(bytes, 1 + random() % 5), whole);
    for (const KeyCode code : whole) {
      EXPECT_NE(code, 0);
      // The lower limit is the largest one-byte scan code, negated.
      EXPECT_GE(code, -255);
      EXPECT_LE(code, 255);
    }
  }
}

// Text typed between random escape sequences, well formed but mostly unknown: the only
// characters that come out are the typed ones, in order.
TEST(KeyDecoderProperty, NoCharacterComesFromInsideASequence) {
  std::mt19937 random(7);
  auto pick = [&random](int low, int high) {
    return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random));
  };
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    // Only what must come out as a character is noted here. Alt keys and extended keys have
    // negative codes, which the comparison leaves out, so the other tokens may well decode to real
    // keys.
    std::vector<KeyCode> typed;
    for (int token = 0; token < 12; ++token) {
      switch (random() % 7) {
        case 0: {  // typed text
          const char c = pick(0x20, 0x7E);
          bytes += c;
          typed.push_back(static_cast<unsigned char>(c));
          break;
        }
        case 1: {  // CSI: parameter bytes, intermediates, final byte
          std::string params;
          // None to five bytes from `0` to `?`, which covers digits, separators and the private
          // marks such as `<` and `?`.
          for (int n = static_cast<int>(random() % 6); n > 0; --n) params += pick(0x30, 0x3F);
          std::string intermediates;
          for (int n = static_cast<int>(random() % 2); n > 0; --n) {
            intermediates += pick(0x20, 0x23);  // not '$', which ends rxvt's keys
          }
          char final = pick(0x40, 0x7E);
          // A bare `[[` or `[M` goes on past its final byte and would swallow the start of the
          // next token, which may be typed text. Cases 4 and 5 send those two with the bytes they
          // need.
          if (params.empty() && intermediates.empty() && (final == '[' || final == 'M'))
            final = '~';
          // `200~` would open a paste and change how all the tokens after it are read; `201~` is
          // its end marker.
          if ((params == "200" || params == "201") && final == '~') final = 'q';
          bytes += "\x1b[" + params + intermediates + final;
          break;
        }
        case 2: {  // SS3 with a final that is no keypad character
          std::string params;
          for (int n = static_cast<int>(random() % 2); n > 0; --n) params += pick(0x30, 0x3F);
          char final = pick(0x20, 0x7E);
          // Keypad finals come out as characters that `typed` doesn't have: `Oj` is `*`, `OM` is
          // Enter. A byte from 0x30 to 0x3F would count as a parameter and leave the sequence open
          // for the next token.
          if ((final >= 'j' && final <= 'y') || (final >= 0x30 && final <= 0x3F) || final == 'M' ||
              final == 'I' || final == 'X' || final == ' ') {
            final = 'P';
          }
          bytes += "\x1bO" + params + final;
          break;
        }
        case 3: {  // Alt with a letter, a digit or another key the PC has an Alt code for
          constexpr std::string_view kAltKeys = "abcxyzABNOQZ0159-=";
          char c = kAltKeys[random() % kAltKeys.size()];
          // Esc with a capital O opens an SS3 sequence and would take the next token's first byte
          // as its final. P is not in the list for a like reason, as Esc P opens a report.
          if (c == 'O') c = 'o';
          bytes += "\x1b"s + c;
          break;
        }
        case 4:  // Linux console function key, known or not
          bytes += "\x1b[["s + pick(0x40, 0x7E);
          break;
        case 5:  // X10 mouse report with raw bytes
          bytes += "\x1b[M"s + pick(0x20, 0xFF) + pick(0x20, 0xFF) + pick(0x20, 0xFF);
          break;
        case 6: {  // Alt with a key the PC has no Alt code for: Esc, then the key
          // The left bracket is missing because Esc with it opens a sequence. Letters, digits,
          // minus and equals are missing as they belong to the Alt keys of case 3.
          constexpr std::string_view kPlainKeys = " .,/;'`!@#$%^&*()_+{}|:\"<>?~\\]";
          const char c = kPlainKeys[random() % kPlainKeys.size()];
          bytes += "\x1b"s + c;
          // Esc is a positive code, 27, so it is among the characters compared and has to be
          // expected in front of its key.
          typed.push_back(key::kEsc);
          typed.push_back(static_cast<unsigned char>(c));
          break;
        }
      }
    }
    SCOPED_TRACE(Printable(bytes));
    // The same twelve tokens have to give the typed text for each way of cutting them, so cuts
    // inside a sequence are tried as well as cuts between two.
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      std::vector<KeyCode> characters;
      for (const KeyCode code : DecodeThenWait(bytes, pieceSize)) {
        if (code > 0) characters.push_back(code);
      }
      EXPECT_EQ(characters, typed) << "pieces of " << pieceSize;
    }
  }
}

}  // namespace
}  // namespace updater
