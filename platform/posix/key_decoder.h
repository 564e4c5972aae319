#pragma once
// Turns the bytes a terminal sends for key presses into the PC's key presses.
// Pure: no I/O and no clock of its own. Time is an input: every byte comes with the time
// it was read, and every wait (a lone Esc, an unfinished sequence or character, a paste
// whose end marker never came) is decided here against the times it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"

namespace updater {

class KeyDecoder {
 public:
  // Milliseconds on a clock that never goes back; only differences matter.
  using Millis = std::int64_t;

  // Feeds bytes read from the terminal at `now`; every key completed is appended to
  // `out`. Bytes may be split anywhere between calls: the keys are the same as for one
  // call. The bytes continue whatever is held, however late: call Idle only once no
  // byte is waiting, so bytes that came while the caller was busy are not cut off.
  void Feed(std::string_view bytes, Millis now, std::vector<KeyPress>& out);
  // Nothing more has come by `now`. Once the deadline has passed, a lone Esc becomes
  // the Esc key, a lone "Esc O" Alt+O, a lone "Esc P" Alt+P, any other unfinished
  // sequence, report or character is dropped (with an Esc held before it), and a paste
  // without its end marker ends.
  void Idle(Millis now, std::vector<KeyPress>& out);
  // When Idle next has something to decide: kEscapeWaitMs after the latest byte while
  // held bytes may still begin a longer sequence, kPasteWaitMs after it inside a paste
  // or a report begun, nothing otherwise.
  std::optional<Millis> Deadline() const noexcept;

  // Makes a whole sequence, "Esc [ ... final", "Esc O ... final" or Esc and one byte as
  // a terminal's own description lists its keys, mean `key`, ahead of the built-in
  // tables. False, with nothing added, for bytes that are no such sequence or that mark
  // a paste or a device control string.
  bool AddKeyString(std::string_view bytes, KeyPress key);

  // Forgets every held byte, as if the terminal had been silent for long; the key
  // strings added and the replies seen stay.
  void ForgetHeldBytes() noexcept;

  // What the terminal said of itself in answer to a request; never a key.
  struct Replies {
    std::optional<int> cursorStyle;  // DECSCUSR's number, from a DECRQSS report
    bool deviceAttributes = false;   // a primary device attributes report came
  };
  const Replies& replies() const noexcept { return replies_; }

  static constexpr int kEscapeWaitMs = 25;
  // A paste's text comes in one burst; a pause this long means its end marker was lost
  // (or the start was typed, as Alt+[ then "200~"), and keys must work again.
  static constexpr int kPasteWaitMs = 1000;

 private:
  enum class State {
    kGround,
    kEscape,         // Esc read
    kCsi,            // Esc [ and parameter bytes read
    kSs3,            // Esc O and parameter bytes read
    kLinuxFunction,  // Esc [ [ read: the Linux console's F1..F5 follow
    kMouse,          // Esc [ M read: three raw report bytes follow
    kUtf8,           // a UTF-8 lead byte and some continuation bytes read
    kDeviceControl,  // Esc P read: a device control string runs to Esc backslash
  };

  void Ground(std::uint8_t byte, std::vector<KeyPress>& out);
  void AfterEscape(std::uint8_t byte, std::vector<KeyPress>& out);
  void InCsi(std::uint8_t byte, std::vector<KeyPress>& out);
  void InSs3(std::uint8_t byte, std::vector<KeyPress>& out);
  void InLinuxFunction(std::uint8_t byte, std::vector<KeyPress>& out);
  void InDeviceControl(std::uint8_t byte, std::vector<KeyPress>& out);
  void FinishDeviceControl();
  void StartUtf8(std::uint8_t lead);
  void ContinueUtf8(std::uint8_t byte, std::vector<KeyPress>& out);
  void StartSequence(State state);
  void AddParameter(std::uint8_t byte);
  void FinishCsi(std::uint8_t final, std::vector<KeyPress>& out);
  void FinishSs3(std::uint8_t final, std::vector<KeyPress>& out);
  // Keys that come from escape sequences; none of them is taken inside a paste.
  void Emit(KeyPress key, std::vector<KeyPress>& out) const;
  void TakeHeldBytesAlone(std::vector<KeyPress>& out);
  // A key string added at run time for the sequence just ended, sent to `out`.
  bool FoundKeyString(char introducer, std::uint8_t final, std::vector<KeyPress>& out) const;

  struct KeyString {
    std::string sequence;  // without its Esc: "[4h", "OA"
    KeyPress key;
  };
  // The Alt modifier bit when an Esc came before the sequence being read, else 0.
  int HeldAlt() const noexcept;

  State state_ = State::kGround;
  std::string params_;  // parameter bytes of the sequence being read, capped
  bool paramsOverflow_ = false;
  int mouseBytesLeft_ = 0;
  char32_t codePoint_ = 0;       // UTF-8 character being read
  int utf8Left_ = 0;             // continuation bytes still expected
  std::uint8_t utf8Low_ = 0x80;  // least allowed next continuation byte
  bool afterCr_ = false;         // the last byte was a CR: a LF right after it is the same Enter
  bool pasting_ = false;         // between the bracketed-paste markers
  // An Esc right before the Esc now read: "Esc Esc [ A" is Alt+Up where Meta sends Esc.
  bool escHeld_ = false;
  bool escInDeviceControl_ = false;  // an Esc inside the string: a backslash ends it
  std::vector<KeyString> keyStrings_;
  Replies replies_{};
  Millis lastByteAt_ = 0;  // when the latest bytes were fed: every wait runs from there
};

// On the Linux console Left and Ctrl+Left send the same bytes. The host reads the
// console's modifier state (TIOCLINUX subcode 6: bit 0 shift, bit 2 ctrl, bit 3 alt)
// and this gives a plain cursor-block key (arrows, Home, End, Page Up, Page Down,
// Insert, Delete) the PC's code for that combination; any other key is returned as is.
KeyPress ApplyConsoleModifiers(KeyPress key, int shiftState) noexcept;

}  // namespace updater
