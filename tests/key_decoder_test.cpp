#include "key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace updater {
namespace {

using namespace std::literals;

std::vector<KeyCode> Codes(const std::vector<KeyPress>& keys) {
  std::vector<KeyCode> codes;
  for (const KeyPress key : keys) codes.push_back(ToKeyCode(key));
  return codes;
}

// Feeds `bytes` in pieces of `pieceSize` (0: all at once) without any timeout.
std::vector<KeyCode> Decode(KeyDecoder& decoder, std::string_view bytes, std::size_t pieceSize) {
  std::vector<KeyPress> keys;
  if (pieceSize == 0) pieceSize = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    decoder.Feed(bytes.substr(at, pieceSize), keys);
  }
  return Codes(keys);
}

// What the host sees once the terminal falls silent after `bytes`.
std::vector<KeyCode> DecodeThenWait(std::string_view bytes, std::size_t pieceSize) {
  KeyDecoder decoder;
  std::vector<KeyCode> codes = Decode(decoder, bytes, pieceSize);
  if (decoder.Pending()) {
    std::vector<KeyPress> late;
    decoder.Timeout(late);
    for (const KeyCode code : Codes(late)) codes.push_back(code);
  }
  return codes;
}

std::string Printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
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
  std::string_view bytes;
  std::vector<KeyCode> keys;
};

// Every complete key must come out at once (nothing held back) and the same whether the
// bytes arrive in one read or one at a time.
void ExpectDecodes(const Case& c) {
  SCOPED_TRACE(std::string(c.terminal) + ": " + Printable(c.bytes));
  for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(pieceSize == 0 ? "one read" : "byte by byte");
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes, pieceSize), c.keys);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(KeyDecoder, CursorAndEditingKeysOfEachTerminal) {
  const Case cases[] = {
      {"xterm", "\x1b[A", {-72}},
      {"xterm", "\x1b[B", {-80}},
      {"xterm", "\x1b[C", {-77}},
      {"xterm", "\x1b[D", {-75}},
      {"xterm application cursor", "\x1bOA\x1bOB\x1bOC\x1bOD", {-72, -80, -77, -75}},
      {"xterm", "\x1b[H", {-71}},
      {"xterm", "\x1b[F", {-79}},
      {"xterm application cursor", "\x1bOH\x1bOF", {-71, -79}},
      {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {-82, -83, -73, -81}},
      {"xterm", "\x1b[1;5D", {-115}},
      {"xterm", "\x1b[1;5C", {-116}},
      {"xterm", "\x1b[1;5H\x1b[1;5F", {-119, -117}},
      {"xterm", "\x1b[5;5~\x1b[6;5~", {-132, -118}},
      {"xterm", "\x1b[1;5A\x1b[1;5B", {-141, -145}},
      {"xterm Shift+arrow is the plain arrow", "\x1b[1;2D\x1b[1;2C", {-75, -77}},
      {"xterm Ctrl+Shift+Left", "\x1b[1;6D", {-115}},
      {"xterm Alt+Left, Alt+Home", "\x1b[1;3D\x1b[1;3H", {-155, -151}},
      {"xterm Meta+Up", "\x1b[1;9A", {-152}},
      {"xterm Ctrl+Insert, Ctrl+Delete", "\x1b[2;5~\x1b[3;5~", {-146, -147}},
      {"xterm Shift+Tab", "\x1b[Z", {-15}},
      {"old xterm", "\x1b[5D\x1b[5C", {-115, -116}},
      {"old xterm", "\x1bO5D\x1bO5C", {-115, -116}},
      {"VT220 Find and Select", "\x1b[1~\x1b[4~", {-71, -79}},
      {"VT220", "\x1bOA\x1b[2~\x1b[3~", {-72, -82, -83}},
      {"rxvt", "\x1b[7~\x1b[8~", {-71, -79}},
      {"rxvt Ctrl+arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {-141, -145, -116, -115}},
      {"rxvt Shift+arrows", "\x1b[a\x1b[b\x1b[c\x1b[d", {-72, -80, -77, -75}},
      {"rxvt Ctrl+Home, Ctrl+End", "\x1b[7^\x1b[8^", {-119, -117}},
      {"rxvt Ctrl+PgUp, Ctrl+PgDn", "\x1b[5^\x1b[6^", {-132, -118}},
      {"rxvt Ctrl+Delete, Ctrl+Shift+Delete", "\x1b[3^\x1b[3@", {-147, -147}},
      {"rxvt Shift+Home, Shift+PgDn", "\x1b[7$\x1b[6$", {-71, -81}},
      {"Linux console", "\x1b[1~\x1b[4~", {-71, -79}},
      {"Linux console", "\x1b[A\x1b[D\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {-72, -75, -82, -83, -73, -81}},
      {"tmux Home and End", "\x1b[1~\x1b[4~", {-71, -79}},
      {"tmux", "\x1bOA\x1b[1;5D\x1b[1;5C\x1b[1;5H", {-72, -115, -116, -119}},
      {"GNU screen Home and End", "\x1b[1~\x1b[4~", {-71, -79}},
      {"GNU screen", "\x1bOD\x1bOC\x1b[3~", {-75, -77, -83}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, FunctionKeysOfEachTerminal) {
  const Case cases[] = {
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {-59, -60, -61, -62}},
      {"xterm F5-F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {-63, -64, -65, -66, -67, -68}},
      {"xterm F11 and F12", "\x1b[23~\x1b[24~", {-133, -134}},
      {"xterm Shift+F1, Ctrl+F4, Alt+F2", "\x1b[1;2P\x1b[1;5S\x1b[1;3Q", {-84, -97, -105}},
      {"xterm Ctrl+F5, Shift+F10", "\x1b[15;5~\x1b[21;2~", {-98, -93}},
      {"xterm Shift+F11, Ctrl+F12, Alt+F12", "\x1b[23;2~\x1b[24;5~\x1b[24;3~", {-135, -138, -140}},
      {"old xterm Shift+F1", "\x1bO2P", {-84}},
      {"VT220 PF1-PF4", "\x1bOP\x1bOS", {-59, -62}},
      {"VT220 F6-F10", "\x1b[17~\x1b[21~", {-64, -68}},
      {"rxvt F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {-59, -60, -61, -62, -63}},
      {"rxvt Ctrl+F1, Shift+F11", "\x1b[11^\x1b[23$", {-94, -135}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {-59, -60, -61, -62, -63}},
      {"Linux console F6, F12", "\x1b[17~\x1b[24~", {-64, -134}},
      {"tmux", "\x1bOP\x1b[15~\x1b[23~", {-59, -63, -133}},
      {"GNU screen", "\x1bOQ\x1b[24~", {-60, -134}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  const Case cases[] = {
      {"any", "aZ~ 0", {'a', 'Z', '~', ' ', '0'}},
      {"any Backspace as DEL", "\x7f", {8}},
      {"any Backspace as Ctrl+H", "\x08", {8}},
      {"any Enter as CR", "\r", {13}},
      {"any Enter as LF", "\n", {13}},
      {"any CR LF is one Enter", "\r\n", {13}},
      {"any two Enters", "\r\r\n\n", {13, 13, 13}},
      {"any Tab", "\t", {9}},
      {"any Ctrl+A, Ctrl+Z, Ctrl+\\", "\x01\x1a\x1c", {1, 26, 28}},
      {"any Ctrl+Space sends NUL", "\0"sv, {}},
      {"xterm keypad Enter", "\x1bOM", {13}},
      {"xterm keypad operators",
       "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo",
       {'*', '+', ',', '-', '.', '/'}},
      {"xterm keypad digits", "\x1bOp\x1bOq\x1bOx\x1bOy", {'0', '1', '8', '9'}},
      {"xterm keypad equals", "\x1bOX", {'='}},
      {"VT220 keypad", "\x1bOu\x1bOM", {'5', 13}},
      {"xterm Alt+Q, Alt+P", "\x1bq\x1bp", {-16, -25}},
      {"xterm Alt+A, Alt+L",
       "\x1b"
       "a\x1bL",
       {-30, -38}},
      {"xterm Alt+Z, Alt+M", "\x1bz\x1bM", {-44, -50}},
      {"xterm Alt+1, Alt+9, Alt+0",
       "\x1b"
       "1\x1b"
       "9\x1b"
       "0",
       {-120, -128, -129}},
      {"xterm Alt+minus, Alt+equals", "\x1b-\x1b=", {-130, -131}},
      {"xterm Alt+Backspace", "\x1b\x7f", {-14}},
      {"xterm Alt+Enter", "\x1b\r\n", {-28}},
      {"xterm Alt+Tab", "\x1b\t", {-165}},
      {"xterm Alt+period has no PC code: Esc, then the key", "\x1b.x", {27, '.', 'x'}},
      {"xterm Alt+slash, Alt+semicolon", "\x1b/\x1b;", {27, '/', 27, ';'}},
      {"xterm Ctrl+Alt+A: Esc, then Ctrl+A", "\x1b\x01", {27, 1}},
      {"xterm Alt+Space", "\x1b ", {27, ' '}},
      {"Esc then Alt+X", "\x1b\x1bx", {27, -45}},
      {"Esc then Alt+period", "\x1b\x1b.", {27, 27, '.'}},
      {"Esc Esc then Alt+Up", "\x1b\x1b\x1b[A", {27, -152}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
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
      {"UTF-8 cut short by Esc", "\xe2\x94\x1b[A", {-72}},
      {"UTF-8 stray bytes",
       "\x80\xbf\xfe\xff"
       "b",
       {'b'}},
      {"UTF-8 after Esc: Esc, then the character", "\x1b\xc3\xa9x", {27, 130, 'x'}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// rxvt, urxvt and terminals whose Meta sends Esc put an Esc before the key's sequence.
TEST(KeyDecoder, EscBeforeASequenceIsAlt) {
  const Case cases[] = {
      {"Alt+arrows", "\x1b\x1b[A\x1b\x1b[B\x1b\x1b[D\x1b\x1b[C", {-152, -160, -155, -157}},
      {"Alt+arrows in application mode", "\x1b\x1bOA\x1b\x1bOD", {-152, -155}},
      {"Alt+Home, Alt+End", "\x1b\x1b[7~\x1b\x1b[8~\x1b\x1b[H\x1b\x1bOF", {-151, -159, -151, -159}},
      {"Alt+PgUp, Alt+PgDn", "\x1b\x1b[5~\x1b\x1b[6~", {-153, -161}},
      {"Alt+Insert, Alt+Delete", "\x1b\x1b[2~\x1b\x1b[3~", {-162, -163}},
      {"Alt+F1, Alt+F4", "\x1b\x1bOP\x1b\x1bOS", {-104, -107}},
      {"Alt+F5, Alt+F10", "\x1b\x1b[15~\x1b\x1b[21~", {-108, -113}},
      {"rxvt Alt+F1", "\x1b\x1b[11~", {-104}},
      {"Linux console Alt+F1", "\x1b\x1b[[A", {-104}},
      {"Alt+F11, Alt+F12", "\x1b\x1b[23~\x1b\x1b[24~", {-139, -140}},
      {"rxvt Alt+Ctrl+Up, Alt+Shift+Up", "\x1b\x1bOa\x1b\x1b[a", {-152, -152}},
      {"rxvt Alt+Ctrl+Home, Alt+Shift+End", "\x1b\x1b[7^\x1b\x1b[8$", {-151, -159}},
      {"Alt+Shift+Tab has no Alt code: Shift+Tab", "\x1b\x1b[Z", {-15}},
      {"Alt+keypad Enter has no Alt code: Enter", "\x1b\x1bOM", {13}},
      {"an unknown sequence goes with its Esc", "\x1b\x1b[99~x", {'x'}},
      {"the Alt is for one key only", "\x1b\x1b[A\x1b[A", {-152, -72}},
      {"the Alt ends with a sequence broken off", "\x1b\x1b[1\x1b[A", {-72}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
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
      {"doubled bracket before a number", "\x1b[[5~x", {-73, 'x'}},
      {"xterm focus in and out", "\x1b[I\x1b[Ox", {'x'}},
      {"X10 mouse report", "\x1b[M !!x", {'x'}},
      {"X10 mouse report with high bytes", "\x1b[M\xe0\xff\x1bx", {'x'}},
      {"SGR mouse press and release", "\x1b[<0;10;20M\x1b[<0;10;20mx", {'x'}},
      {"urxvt mouse report", "\x1b[32;10;20Mx", {'x'}},
      // A control byte cannot belong to a sequence: it breaks it off and is taken.
      {"control byte inside a sequence", "\x1b[1;\r", {13}},
      {"Esc inside a sequence", "\x1b[1;\x1b[A", {-72}},
      {"Backspace after a lone SS3", "\x1bO\x7f", {8}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, BracketedPasteIsTypedText) {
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
      {"keys after the paste are keys again", "\x1b[200~a\x1b[201~\r\x1b[D", {'a', 13, -75}},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(KeyDecoder, PasteWaitsForItsEndMarker) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  decoder.Feed("\x1b[200~ab\x1b[20", keys);
  EXPECT_FALSE(decoder.Pending()) << "a slow paste must not be cut by the Esc wait";
  decoder.Timeout(keys);
  decoder.Feed("1~\r", keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{'a', 'b', 13}));
}

TEST(KeyDecoder, EscAloneWaitsThenTimesOut) {
  struct WaitCase {
    const char* what;
    std::string_view bytes;
    std::vector<KeyCode> before;  // keys out before the wait
    std::vector<KeyCode> after;   // keys the timeout adds
  };
  const WaitCase cases[] = {
      {"lone Esc", "\x1b", {}, {27}},
      {"Esc Esc", "\x1b\x1b", {}, {27, 27}},
      {"Esc Esc Esc", "\x1b\x1b\x1b", {27}, {27, 27}},
      {"Esc then Esc O is Esc, Alt+O", "\x1b\x1bO", {}, {27, -24}},
      {"partial CSI after Esc is dropped with it", "\x1b\x1b[1;", {}, {}},
      {"typed text then Esc", "ab\x1b", {'a', 'b'}, {27}},
      {"Esc O is Alt+O", "\x1bO", {}, {-24}},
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
      EXPECT_TRUE(decoder.Pending());
      std::vector<KeyPress> late;
      decoder.Timeout(late);
      EXPECT_EQ(Codes(late), c.after);
      EXPECT_FALSE(decoder.Pending());
      // Whatever was held is gone: the next key comes out alone.
      EXPECT_EQ(Decode(decoder, "x", 0), std::vector<KeyCode>{'x'});
    }
  }
}

TEST(KeyDecoder, EscFollowedInTimeIsASequence) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("1;5", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("D", keys);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Codes(keys), std::vector<KeyCode>{-115});
}

TEST(KeyDecoder, CrThenLfInALaterReadIsStillOneEnter) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  decoder.Feed("\r", keys);
  EXPECT_FALSE(decoder.Pending()) << "Enter must not wait for a LF that may never come";
  decoder.Feed("\nx\n", keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{13, 'x', 13}));
}

TEST(ApplyConsoleModifiers, GivesTheLinuxConsolesCursorKeysTheirCtrlAndAltCodes) {
  constexpr int kShift = 1, kAltGr = 2, kCtrl = 4, kAlt = 8, kCtrlLeftSide = 64;
  struct ModifierCase {
    std::uint8_t scan;
    int shiftState;
    KeyCode expected;
  };
  const ModifierCase cases[] = {
      {scan::kLeft, kCtrl, -115},
      {scan::kRight, kCtrl, -116},
      {scan::kHome, kCtrl, -119},
      {scan::kEnd, kCtrl, -117},
      {scan::kUp, kCtrl, -141},
      {scan::kDown, kCtrl, -145},
      {scan::kPageUp, kCtrl, -132},
      {scan::kPageDown, kCtrl, -118},
      {scan::kInsert, kCtrl, -146},
      {scan::kDelete, kCtrl, -147},
      {scan::kLeft, kAlt, -155},
      {scan::kPageDown, kAlt, -161},
      {scan::kLeft, kCtrl | kAlt, -155},
      {scan::kLeft, kShift | kCtrl, -115},
      {scan::kLeft, kCtrl | kCtrlLeftSide, -115},
      {scan::kLeft, 0, -75},
      {scan::kLeft, kShift, -75},
      {scan::kLeft, kAltGr, -75},
      {scan::kF1, kCtrl, -59},
      {scan::kCtrlLeft, kCtrl, -115},
  };
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scan " << int{c.scan} << " state " << c.shiftState);
    EXPECT_EQ(ToKeyCode(ApplyConsoleModifiers(KeyPress::Extended(c.scan), c.shiftState)),
              c.expected);
  }
  EXPECT_EQ(ApplyConsoleModifiers(KeyPress::Character('a'), kCtrl), KeyPress::Character('a'));
  EXPECT_EQ(ApplyConsoleModifiers(KeyPress::Character(13), kCtrl | kAlt), KeyPress::Character(13));
}

TEST(ApplyConsoleModifiers, TellsTheConsolesLeftFromCtrlLeft) {
  // The Linux console sends the same bytes for Left and Ctrl+Left.
  for (const auto& [shiftState, expected] :
       {std::pair{0, KeyCode{-75}}, std::pair{4, KeyCode{-115}}}) {
    KeyDecoder decoder;
    std::vector<KeyPress> keys;
    decoder.Feed("\x1b[D", keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ToKeyCode(ApplyConsoleModifiers(keys[0], shiftState)), expected) << shiftState;
  }
}

// Random input, fed whole and in random pieces, gives the same keys, and only keys the
// PC can have: a character 1-255 or an extended key with a scan code.
TEST(KeyDecoderProperty, RandomBytesDecodeAlikeHoweverTheyAreSplit) {
  std::mt19937 random(20240611);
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
    const std::vector<KeyCode> whole = DecodeThenWait(bytes, 0);
    EXPECT_EQ(DecodeThenWait(bytes, 1), whole);
    EXPECT_EQ(DecodeThenWait(bytes, 1 + random() % 5), whole);
    for (const KeyCode code : whole) {
      EXPECT_NE(code, 0);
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
          for (int n = static_cast<int>(random() % 6); n > 0; --n) params += pick(0x30, 0x3F);
          std::string intermediates;
          for (int n = static_cast<int>(random() % 2); n > 0; --n) {
            intermediates += pick(0x20, 0x23);  // not '$', which ends rxvt's keys
          }
          char final = pick(0x40, 0x7E);
          if (params.empty() && intermediates.empty() && (final == '[' || final == 'M'))
            final = '~';
          if ((params == "200" || params == "201") && final == '~') final = 'q';
          bytes += "\x1b[" + params + intermediates + final;
          break;
        }
        case 2: {  // SS3 with a final that is no keypad character
          std::string params;
          for (int n = static_cast<int>(random() % 2); n > 0; --n) params += pick(0x30, 0x3F);
          char final = pick(0x20, 0x7E);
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
          constexpr std::string_view kPlainKeys = " .,/;'`!@#$%^&*()_+{}|:\"<>?~\\]";
          const char c = kPlainKeys[random() % kPlainKeys.size()];
          bytes += "\x1b"s + c;
          typed.push_back(key::kEsc);
          typed.push_back(static_cast<unsigned char>(c));
          break;
        }
      }
    }
    SCOPED_TRACE(Printable(bytes));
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
