#include "key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "ascii.h"
#include "cp437.h"

namespace updater {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;
constexpr std::size_t kMaxParameterBytes = 16;
constexpr std::uint8_t kCancelByte = 0x18;
constexpr std::uint8_t kSubstituteByte = 0x1A;

// One key's PC scan codes: alone and with Shift, Ctrl or Alt held.
struct ScanSet {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ScanSet kUpKeys{scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp};
constexpr ScanSet kDownKeys{scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown};
constexpr ScanSet kLeftKeys{scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft};
constexpr ScanSet kRightKeys{scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight};
constexpr ScanSet kHomeKeys{scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome};
constexpr ScanSet kEndKeys{scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
constexpr ScanSet kPageUpKeys{scan::kPageUp, scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp};
constexpr ScanSet kPageDownKeys{scan::kPageDown, scan::kPageDown, scan::kCtrlPageDown,
                                scan::kAltPageDown};
constexpr ScanSet kInsertKeys{scan::kInsert, scan::kInsert, scan::kCtrlInsert, scan::kAltInsert};
constexpr ScanSet kDeleteKeys{scan::kDelete, scan::kDelete, scan::kCtrlDelete, scan::kAltDelete};
constexpr ScanSet kF11Keys{scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
constexpr ScanSet kF12Keys{scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};

constexpr std::array kCursorBlock{kUpKeys,  kDownKeys,   kLeftKeys,     kRightKeys,  kHomeKeys,
                                  kEndKeys, kPageUpKeys, kPageDownKeys, kInsertKeys, kDeleteKeys};

// F1..F10 (n 1-10).
constexpr ScanSet FunctionKeys(int n) {
  const auto offset = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(scan::kF1 + offset),
          static_cast<std::uint8_t>(scan::kShiftF1 + offset),
          static_cast<std::uint8_t>(scan::kCtrlF1 + offset),
          static_cast<std::uint8_t>(scan::kAltF1 + offset)};
}

// Modifier bits as terminals encode them: the parameter value minus one.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;

// The PC keyboard gives Alt precedence over Ctrl, and Ctrl over Shift.
KeyPress WithModifiers(const ScanSet& keys, int modifiers) {
  if (modifiers & (kAltBit | kMetaBit)) return KeyPress::Extended(keys.alt);
  if (modifiers & kCtrlBit) return KeyPress::Extended(keys.ctrl);
  if (modifiers & kShiftBit) return KeyPress::Extended(keys.shift);
  return KeyPress::Extended(keys.plain);
}

// The modifier bits of a modifier parameter (1 plain to 16), or nothing for a value that
// is no modifier, such as the column of a cursor position report.
std::optional<int> ModifiersOf(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  return parameter - 1;
}

// The keys of "CSI n ~" (and of rxvt's "CSI n ^", "CSI n $", "CSI n @").
std::optional<ScanSet> NumberedKey(int number) {
  switch (number) {
    case 1:  // Find on a VT220; Home from tmux, screen and the Linux console
    case 7:  // rxvt
      return kHomeKeys;
    case 2:
      return kInsertKeys;
    case 3:
      return kDeleteKeys;
    case 4:  // Select on a VT220; End from tmux, screen and the Linux console
    case 8:  // rxvt
      return kEndKeys;
    case 5:
      return kPageUpKeys;
    case 6:
      return kPageDownKeys;
    case 23:
      return kF11Keys;
    case 24:
      return kF12Keys;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return FunctionKeys(number - 10);
  if (number >= 17 && number <= 21) return FunctionKeys(number - 11);
  return std::nullopt;
}

// The keys of "CSI letter" and "SS3 letter".
std::optional<ScanSet> LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return kUpKeys;
    case 'B':
      return kDownKeys;
    case 'C':
      return kRightKeys;
    case 'D':
      return kLeftKeys;
    case 'H':
      return kHomeKeys;
    case 'F':
      return kEndKeys;
    case 'P':
      return FunctionKeys(1);
    case 'Q':
      return FunctionKeys(2);
    case 'R':
      return FunctionKeys(3);
    case 'S':
      return FunctionKeys(4);
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case arrow finals: a Up, b Down, c Right, d Left.
std::optional<ScanSet> RxvtArrow(std::uint8_t final) {
  switch (final) {
    case 'a':
      return kUpKeys;
    case 'b':
      return kDownKeys;
    case 'c':
      return kRightKeys;
    case 'd':
      return kLeftKeys;
    default:
      return std::nullopt;
  }
}

// The PC's Alt code for Esc followed by `byte`; 0 when it has none.
std::uint8_t AltScan(std::uint8_t byte) {
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr std::uint8_t kRowStarts[] = {scan::kAltQ, scan::kAltA, scan::kAltZ};
  const char upper = UpperCaseLetter(static_cast<char>(byte));
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    const std::size_t at = kRows[row].find(upper);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kRowStarts[row] + at);
  }
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(scan::kAlt1 + (byte - '1'));
  switch (byte) {
    case '0':
      return static_cast<std::uint8_t>(scan::kAlt1 + 9);
    case '-':
      return scan::kAltMinus;
    case '=':
      return scan::kAltEquals;
    case '\r':
    case '\n':
      return scan::kAltEnter;
    case '\b':
    case 0x7F:
      return scan::kAltBackspace;
    case '\t':
      return scan::kAltTab;
    default:
      return 0;
  }
}

// The Alt combination of an extended key of the cursor block or the function keys (with
// or without Shift or Ctrl); any other key as it is, as the PC has no Alt code for it.
KeyPress WithAlt(KeyPress key) {
  if (!key.extended) return key;
  auto altOf = [&](const ScanSet& keys) -> std::optional<KeyPress> {
    if (key.code != keys.plain && key.code != keys.shift && key.code != keys.ctrl) return {};
    return KeyPress::Extended(keys.alt);
  };
  for (const ScanSet& keys : kCursorBlock) {
    if (const auto alt = altOf(keys)) return *alt;
  }
  for (int n = 1; n <= 10; ++n) {
    if (const auto alt = altOf(FunctionKeys(n))) return *alt;
  }
  for (const ScanSet& keys : {kF11Keys, kF12Keys}) {
    if (const auto alt = altOf(keys)) return *alt;
  }
  return key;
}

// The numeric parameters of a sequence: "1;5" gives {1, 5}. Sub-parameters after ':'
// are ignored; a private marker or an intermediate byte makes it no key of ours.
struct Parameters {
  bool valid = true;
  int count = 0;
  std::array<int, 3> values{};
};

Parameters ParseParameters(std::string_view text) {
  Parameters result;
  if (text.empty()) return result;
  result.count = 1;
  bool inSubParameter = false;
  for (const char c : text) {
    if (c == ';') {
      if (result.count == static_cast<int>(result.values.size())) return Parameters{false};
      ++result.count;
      inSubParameter = false;
    } else if (c == ':') {
      inSubParameter = true;
    } else if (c >= '0' && c <= '9') {
      int& value = result.values[static_cast<std::size_t>(result.count - 1)];
      if (!inSubParameter) value = std::min(value * 10 + (c - '0'), 9999);
    } else {
      return Parameters{false};
    }
  }
  return result;
}

bool IsParameterByte(std::uint8_t byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool IsIntermediateByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Millis now, std::vector<KeyPress>& out) {
  if (!bytes.empty()) lastByteAt_ = now;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kGround:
        Ground(byte, out);
        break;
      case State::kEscape:
        AfterEscape(byte, out);
        break;
      case State::kCsi:
        InCsi(byte, out);
        break;
      case State::kSs3:
        InSs3(byte, out);
        break;
      case State::kLinuxFunction:
        InLinuxFunction(byte, out);
        break;
      case State::kMouse:
        if (--mouseBytesLeft_ == 0) state_ = State::kGround;
        break;
      case State::kUtf8:
        ContinueUtf8(byte, out);
        break;
      case State::kDeviceControl:
        InDeviceControl(byte, out);
        break;
    }
  }
}

std::optional<KeyDecoder::Millis> KeyDecoder::Deadline() const noexcept {
  if (pasting_) return lastByteAt_ + kPasteWaitMs;
  // A report comes in one burst, but over a slow line it may pause like a paste.
  const bool reportBegun = !params_.empty() || paramsOverflow_ || escInDeviceControl_;
  if (state_ == State::kDeviceControl && reportBegun) return lastByteAt_ + kPasteWaitMs;
  if (state_ != State::kGround) return lastByteAt_ + kEscapeWaitMs;
  return std::nullopt;
}

void KeyDecoder::Idle(Millis now, std::vector<KeyPress>& out) {
  const std::optional<Millis> deadline = Deadline();
  if (!deadline || now < *deadline) return;
  if (pasting_) {
    // Whatever the paste held unfinished goes with it.
    pasting_ = false;
    state_ = State::kGround;
    escHeld_ = false;
    return;
  }
  TakeHeldBytesAlone(out);
}

void KeyDecoder::TakeHeldBytesAlone(std::vector<KeyPress>& out) {
  const bool loneEscape = state_ == State::kEscape;
  // "Esc O" is Alt+Shift+O as much as the start of a keypad sequence.
  const bool loneSs3 = state_ == State::kSs3 && params_.empty();
  // "Esc P" alone was Alt+Shift+P, not the start of a report.
  const bool loneDeviceControl = state_ == State::kDeviceControl && params_.empty() &&
                                 !paramsOverflow_ && !escInDeviceControl_;
  if (escHeld_ && (loneEscape || loneSs3)) out.push_back(KeyPress::Character(kEscByte));
  if (loneEscape) out.push_back(KeyPress::Character(kEscByte));
  if (loneSs3) out.push_back(KeyPress::Extended(AltScan('O')));
  if (loneDeviceControl) out.push_back(KeyPress::Extended(AltScan('P')));
  state_ = State::kGround;
  escHeld_ = false;
  escInDeviceControl_ = false;
}

void KeyDecoder::ForgetHeldBytes() noexcept {
  state_ = State::kGround;
  params_.clear();
  paramsOverflow_ = false;
  mouseBytesLeft_ = 0;
  utf8Left_ = 0;
  afterCr_ = false;
  pasting_ = false;
  escHeld_ = false;
  escInDeviceControl_ = false;
}

bool KeyDecoder::AddKeyString(std::string_view bytes, KeyPress key) {
  if (bytes.size() < 2 || bytes.size() > 3 + kMaxParameterBytes) return false;
  if (static_cast<std::uint8_t>(bytes[0]) != kEscByte) return false;
  const char introducer = bytes[1];
  if (bytes.size() == 2) {
    // Esc and one byte, as the Linux console's Shift+Tab; never a sequence's start.
    const auto byte = static_cast<std::uint8_t>(introducer);
    if (byte == kEscByte || byte == '[' || byte == 'O' || byte == 'P' || byte >= 0x80) return false;
    keyStrings_.push_back({std::string(bytes.substr(1)), key});
    return true;
  }
  const auto final = static_cast<std::uint8_t>(bytes.back());
  const std::string_view middle = bytes.substr(2, bytes.size() - 3);
  for (const char c : middle) {
    const auto byte = static_cast<std::uint8_t>(c);
    const bool allowed =
        IsParameterByte(byte) || (introducer == '[' && IsIntermediateByte(byte) && byte != '$');
    if (!allowed) return false;
  }
  if (introducer == '[') {
    // "Esc [ [" and "Esc [ M" begin other things; the paste markers stay the paste's.
    if (middle.empty() && (final == '[' || final == 'M')) return false;
    if (final == '~' && (middle == "200" || middle == "201")) return false;
    // A private sequence reads on past '$', and "Esc [ ? ... c" is a terminal's report.
    const bool privateSequence = !middle.empty() && static_cast<std::uint8_t>(middle[0]) >= '<';
    if (privateSequence && (final == '$' || (final == 'c' && middle[0] == '?'))) return false;
    if (!IsFinalByte(final) && final != '$') return false;
  } else if (introducer == 'O') {
    if (final < 0x20 || final > 0x7E || IsParameterByte(final)) return false;
  } else {
    return false;
  }
  keyStrings_.push_back({std::string(bytes.substr(1)), key});
  return true;
}

bool KeyDecoder::FoundKeyString(char introducer, std::uint8_t final,
                                std::vector<KeyPress>& out) const {
  for (const KeyString& entry : keyStrings_) {
    const std::string_view sequence = entry.sequence;
    if (sequence.size() >= 2 && sequence.front() == introducer &&
        sequence.back() == static_cast<char>(final) &&
        sequence.substr(1, sequence.size() - 2) == params_) {
      Emit(escHeld_ ? WithAlt(entry.key) : entry.key, out);
      return true;
    }
  }
  return false;
}

int KeyDecoder::HeldAlt() const noexcept {
  return escHeld_ ? kAltBit : 0;
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<KeyPress>& out) {
  const bool lfEndsCr = afterCr_;
  afterCr_ = false;
  escHeld_ = false;
  if (byte == kEscByte) {
    state_ = State::kEscape;
    return;
  }
  if (byte >= 0x80) {
    StartUtf8(byte);
    return;
  }
  if (pasting_) {
    // Pasted text goes into one field: line breaks and other controls are dropped,
    // a tab becomes a blank instead of ending the edit.
    if (byte >= 0x20 && byte != 0x7F) out.push_back(KeyPress::Character(byte));
    if (byte == '\t') out.push_back(KeyPress::Character(' '));
    return;
  }
  switch (byte) {
    case 0:
      return;  // Ctrl+Space or padding: no key of the PC's character set
    case '\r':
      afterCr_ = true;
      out.push_back(KeyPress::Character(static_cast<std::uint8_t>(key::kEnter)));
      return;
    case '\n':
      if (!lfEndsCr) out.push_back(KeyPress::Character(static_cast<std::uint8_t>(key::kEnter)));
      return;
    case 0x7F:
      out.push_back(KeyPress::Character(static_cast<std::uint8_t>(key::kBackspace)));
      return;
    default:
      out.push_back(KeyPress::Character(byte));
  }
}

// Pre: an Esc has just been read.
void KeyDecoder::AfterEscape(std::uint8_t byte, std::vector<KeyPress>& out) {
  if (byte == '[') return StartSequence(State::kCsi);
  if (byte == 'O') return StartSequence(State::kSs3);
  // No sequence follows the held Esc, so it was the Esc key; the latest may begin Alt+key.
  if (escHeld_) Emit(KeyPress::Character(kEscByte), out);
  if (byte == kEscByte) {
    escHeld_ = true;
    return;
  }
  escHeld_ = false;
  state_ = State::kGround;
  if (pasting_) return Ground(byte, out);  // a stray Esc in pasted text is dropped alone
  if (byte == 'P') {
    StartSequence(State::kDeviceControl);
    escInDeviceControl_ = false;
    return;
  }
  for (const KeyString& entry : keyStrings_) {
    if (entry.sequence.size() == 1 && static_cast<std::uint8_t>(entry.sequence[0]) == byte) {
      return Emit(entry.key, out);
    }
  }
  const std::uint8_t alt = AltScan(byte);
  if (alt == 0) {
    // A key the PC has no Alt code for is still typed: the Esc, then the key.
    out.push_back(KeyPress::Character(kEscByte));
    return Ground(byte, out);
  }
  out.push_back(KeyPress::Extended(alt));
  afterCr_ = byte == '\r';
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  params_.clear();
  paramsOverflow_ = false;
}

void KeyDecoder::AddParameter(std::uint8_t byte) {
  if (params_.size() < kMaxParameterBytes) {
    params_ += static_cast<char>(byte);
  } else {
    paramsOverflow_ = true;
  }
}

// Pre: "Esc [" and params_ have been read. The sequence runs to its final byte and is
// dropped whole when it is no key; a control or non-ASCII byte breaks it off and is
// taken afresh, so a key typed after a lone "Esc [" is not lost.
void KeyDecoder::InCsi(std::uint8_t byte, std::vector<KeyPress>& out) {
  if (IsParameterByte(byte)) return AddParameter(byte);
  const bool privateSequence = !params_.empty() && params_[0] >= '<';
  // rxvt ends Shift+key with '$', which is an intermediate byte to everyone else.
  if (IsIntermediateByte(byte) && !(byte == '$' && !privateSequence)) return AddParameter(byte);
  state_ = State::kGround;
  if (byte == '$' || IsFinalByte(byte)) {
    if (byte == '[' && params_.empty()) {
      state_ = State::kLinuxFunction;
    } else if (byte == 'M' && params_.empty()) {
      state_ = State::kMouse;  // X10 mouse report: button, column, row follow raw
      mouseBytesLeft_ = 3;
    } else {
      FinishCsi(byte, out);
    }
    return;
  }
  Ground(byte, out);
}

// Pre: "Esc O" and params_ have been read; one more byte ends the sequence.
void KeyDecoder::InSs3(std::uint8_t byte, std::vector<KeyPress>& out) {
  if (IsParameterByte(byte)) return AddParameter(byte);
  state_ = State::kGround;
  if (byte >= 0x20 && byte <= 0x7E) return FinishSs3(byte, out);
  Ground(byte, out);
}

// Pre: "Esc P" and params_ (the string so far, capped) have been read. The string is
// never typed text: it ends with Esc backslash, is cancelled by CAN or SUB, and an Esc
// followed by anything else breaks it off and begins afresh.
void KeyDecoder::InDeviceControl(std::uint8_t byte, std::vector<KeyPress>& out) {
  if (escInDeviceControl_) {
    escInDeviceControl_ = false;
    if (byte == '\\') {
      state_ = State::kGround;
      return FinishDeviceControl();
    }
    state_ = State::kEscape;
    return AfterEscape(byte, out);
  }
  if (byte == kEscByte) {
    escInDeviceControl_ = true;
  } else if (byte == kCancelByte || byte == kSubstituteByte) {
    state_ = State::kGround;
  } else {
    AddParameter(byte);
  }
}

// A DECRQSS report on the cursor style: "1 $ r" (valid request), the style, " q". Older
// xterms said 0 for valid; the style's presence is what counts.
void KeyDecoder::FinishDeviceControl() {
  const std::string_view body = params_;
  if (paramsOverflow_ || body.size() < 6 || body.substr(1, 2) != "$r") return;
  if (body[0] != '0' && body[0] != '1') return;
  if (body.substr(body.size() - 2) != " q") return;
  const std::string_view style = body.substr(3, body.size() - 5);
  if (style.size() > 2 || style.find_first_not_of("0123456789") != std::string_view::npos) return;
  replies_.cursorStyle = std::stoi(std::string(style));
}

// Pre: "Esc [ [" has been read.
void KeyDecoder::InLinuxFunction(std::uint8_t byte, std::vector<KeyPress>& out) {
  state_ = State::kGround;
  if (byte >= 'A' && byte <= 'E')
    return Emit(WithModifiers(FunctionKeys(byte - 'A' + 1), HeldAlt()), out);
  if (IsParameterByte(byte)) {  // "Esc [ [ 5 ~" from some emulators: read on as "Esc [ 5 ~"
    StartSequence(State::kCsi);
    return AddParameter(byte);
  }
  if (byte < 0x20 || byte > 0x7E) Ground(byte, out);
}

void KeyDecoder::FinishCsi(std::uint8_t final, std::vector<KeyPress>& out) {
  // Device attributes reports run long: the private marker is all that is needed.
  if (final == 'c' && !params_.empty() && params_[0] == '?') {
    replies_.deviceAttributes = true;
    if (escHeld_) Emit(KeyPress::Character(kEscByte), out);  // typed just before it came
    return;
  }
  if (paramsOverflow_) return;
  if (FoundKeyString('[', final, out)) return;
  const Parameters parameters = ParseParameters(params_);
  if (!parameters.valid) return;
  const int first = parameters.values[0];
  if (final == '~' && parameters.count == 1 && (first == 200 || first == 201)) {
    pasting_ = first == 200;
    return;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // xterm puts the modifier in a second parameter, rxvt in the final byte.
    std::optional<int> modifiers;
    if (parameters.count == 1) modifiers = 0;
    if (parameters.count == 2 && final == '~') modifiers = ModifiersOf(parameters.values[1]);
    if (modifiers && final == '^') modifiers = kCtrlBit;
    if (modifiers && final == '$') modifiers = kShiftBit;
    if (modifiers && final == '@') modifiers = kCtrlBit | kShiftBit;
    const std::optional<ScanSet> keys = NumberedKey(first);
    if (keys && modifiers) Emit(WithModifiers(*keys, *modifiers | HeldAlt()), out);
    return;
  }
  if (final == 'Z') return Emit(KeyPress::Extended(scan::kShiftTab), out);
  // st in its normal keypad mode: Insert sets insert mode, Delete deletes a character.
  if (final == 'h' && params_ == "4") return Emit(WithModifiers(kInsertKeys, HeldAlt()), out);
  if (final == 'P' && parameters.count == 0) {
    return Emit(WithModifiers(kDeleteKeys, HeldAlt()), out);
  }
  if (const std::optional<ScanSet> keys = RxvtArrow(final)) {
    return Emit(WithModifiers(*keys, kShiftBit | HeldAlt()), out);  // rxvt's Shift+arrow
  }
  if (const std::optional<ScanSet> keys = LetterKey(final)) {
    // "CSI 1;5 D" from xterm and its followers, "CSI 5 D" from older ones.
    std::optional<int> modifiers;
    if (parameters.count == 0) modifiers = 0;
    if (parameters.count == 1) modifiers = ModifiersOf(first);
    if (parameters.count == 2 && first == 1) modifiers = ModifiersOf(parameters.values[1]);
    if (modifiers) Emit(WithModifiers(*keys, *modifiers | HeldAlt()), out);
  }
}

void KeyDecoder::FinishSs3(std::uint8_t final, std::vector<KeyPress>& out) {
  if (paramsOverflow_) return;
  if (FoundKeyString('O', final, out)) return;
  const Parameters parameters = ParseParameters(params_);
  if (!parameters.valid) return;
  if (const std::optional<ScanSet> keys = LetterKey(final)) {
    // "SS3 5 D" from older emulators carries the modifier as its only parameter.
    std::optional<int> modifiers;
    if (parameters.count == 0) modifiers = 0;
    if (parameters.count == 1) modifiers = ModifiersOf(parameters.values[0]);
    if (modifiers) Emit(WithModifiers(*keys, *modifiers | HeldAlt()), out);
    return;
  }
  if (parameters.count != 0) return;
  if (const std::optional<ScanSet> keys = RxvtArrow(final)) {
    return Emit(WithModifiers(*keys, kCtrlBit | HeldAlt()), out);  // rxvt's Ctrl+arrow
  }
  // The keypad in application mode.
  constexpr std::string_view kKeypad = "*+,-./0123456789";  // finals 'j' to 'y'
  if (final >= 'j' && final <= 'y') {
    return Emit(KeyPress::Character(static_cast<std::uint8_t>(kKeypad[final - 'j'])), out);
  }
  switch (final) {
    case 'M':
      return Emit(KeyPress::Character(static_cast<std::uint8_t>(key::kEnter)), out);
    case 'I':
      return Emit(KeyPress::Character(static_cast<std::uint8_t>(key::kTab)), out);
    case 'X':
      return Emit(KeyPress::Character('='), out);
    case ' ':
      return Emit(KeyPress::Character(' '), out);
    default:
      return;
  }
}

void KeyDecoder::StartUtf8(std::uint8_t lead) {
  // The least first continuation byte rules out overlong forms, which would smuggle
  // in control codes (E0 80 80 is U+0000).
  utf8Low_ = 0x80;
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Left_ = 1;
    codePoint_ = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Left_ = 2;
    codePoint_ = lead & 0x0Fu;
    if (lead == 0xE0) utf8Low_ = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Left_ = 3;
    codePoint_ = lead & 0x07u;
    if (lead == 0xF0) utf8Low_ = 0x90;
  } else {
    return;  // not a lead byte: dropped
  }
  state_ = State::kUtf8;
}

void KeyDecoder::ContinueUtf8(std::uint8_t byte, std::vector<KeyPress>& out) {
  if (byte < utf8Low_ || byte > 0xBF) {
    state_ = State::kGround;  // the character is cut short and dropped; the byte starts afresh
    return Ground(byte, out);
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
  utf8Low_ = 0x80;
  if (--utf8Left_ > 0) return;
  state_ = State::kGround;
  // Never a control key: a code point at or above U+0080 maps to the upper half or nothing.
  if (const std::optional<std::uint8_t> code = CodePointToCp437(codePoint_)) {
    out.push_back(KeyPress::Character(*code));
  }
}

void KeyDecoder::Emit(KeyPress key, std::vector<KeyPress>& out) const {
  if (!pasting_) out.push_back(key);
}

KeyPress ApplyConsoleModifiers(KeyPress key, int shiftState) noexcept {
  constexpr int kConsoleShift = 1 << 0;
  constexpr int kConsoleCtrl = 1 << 2;
  constexpr int kConsoleAlt = 1 << 3;
  if (!key.extended) return key;
  for (const ScanSet& keys : kCursorBlock) {
    if (keys.plain != key.code) continue;
    int modifiers = 0;
    if (shiftState & kConsoleShift) modifiers |= kShiftBit;
    if (shiftState & kConsoleCtrl) modifiers |= kCtrlBit;
    if (shiftState & kConsoleAlt) modifiers |= kAltBit;
    return WithModifiers(keys, modifiers);
  }
  return key;
}

}  // namespace updater
