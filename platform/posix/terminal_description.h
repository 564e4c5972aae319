#pragma once
// What a terminal's compiled terminfo entry says about the few things the host needs:
// the key strings it sends, how to switch its keypad to transmit mode and back, and its
// colours; plus the rules that turn those and the environment into the host's choices.
// Everything but LoadTerminalDescription is pure, so it can be tested from tables.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"

namespace updater {

struct TerminalDescription {
  struct KeyString {
    std::string bytes;
    KeyPress key;
    friend bool operator==(const KeyString&, const KeyString&) = default;
  };
  std::vector<KeyString> keys;  // in the order of the key table, present ones only
  std::string keypadTransmit;   // smkx
  std::string keypadLocal;      // rmkx
  int colours = -1;             // colors; -1 when the entry does not say
  bool directColour = false;    // the RGB or Tc extension, or 2^24 colours
};

// Parses a compiled terminfo entry: the legacy format (16-bit numbers) or the 32-bit
// one, with the extended capabilities section where there is one. Nothing when the
// bytes are no such entry or are cut short.
std::optional<TerminalDescription> ParseTerminfo(std::string_view compiled);

// The description as the host runs the terminal. Where the keypad's transmit string
// turns on the cursor keys' application mode only for the arrows' "Esc O" forms, it
// resets that mode instead: the arrows' normal "Esc [" forms are read anyway, and only
// there do PuTTY's Ctrl+arrows differ from the plain ones ("Esc O D" and "Esc O C" by
// default, which then mean Ctrl+Left and Ctrl+Right).
TerminalDescription WithNormalCursorKeys(TerminalDescription description);

// Where an entry named `term` may lie, in the order ncurses looks: $TERMINFO, then
// ~/.terminfo, then $TERMINFO_DIRS (an empty element meaning the system directories),
// then the system directories; each as "<dir>/<first letter>/<term>" and, as macOS lays
// them out, "<dir>/<first letter in hex>/<term>". Nothing for a name that could reach
// outside those directories.
struct TerminfoPlaces {
  std::optional<std::string> terminfo;      // $TERMINFO
  std::optional<std::string> home;          // $HOME
  std::optional<std::string> terminfoDirs;  // $TERMINFO_DIRS
};
std::vector<std::string> TerminfoCandidates(std::string_view term, const TerminfoPlaces& places);

// The entry of `term` read from the first candidate that parses, or nothing.
std::optional<TerminalDescription> LoadTerminalDescription(std::string_view term,
                                                           const TerminfoPlaces& places);

// What decides whether 24-bit colour reaches the screen.
struct ColourFacts {
  std::string_view term;        // $TERM
  std::string_view colourTerm;  // $COLORTERM
  bool inScreen = false;        // $STY is set: GNU screen is in between
  bool inTmux = false;          // $TMUX is set
  bool entryDirect = false;     // the entry declares 24-bit colour
};
// GNU screen (4.x) drops 24-bit colours, leaving black and white, so nothing claims them
// there. tmux passes them on, or maps them to its nearest palette colour when the
// terminal outside cannot show them, so inside tmux as everywhere else COLORTERM or
// the entry is trusted.
bool UseTrueColour(const ColourFacts& facts) noexcept;

// The bytes that give the cursor back its style at the end. `reported` is DECSCUSR's
// number as the terminal reported it; without a report, where "0" means a blinking
// block although the terminal's own default is a steady one (xterm, rxvt, st), a steady
// block, and the terminal's default ("0") elsewhere; the Linux console has its own code.
struct CursorFacts {
  std::optional<int> reported;
  std::string_view term;  // $TERM
  bool xterm = false;     // $XTERM_VERSION is set: xterm itself
};
std::string CursorRestore(const CursorFacts& facts);

}  // namespace updater
