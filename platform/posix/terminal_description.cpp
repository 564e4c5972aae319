/*
 * Finds a terminal's compiled terminfo entry, decodes it and derives the key strings, keypad
 * strings and colour facts a host needs. LoadTerminalDescription walks the paths from
 * TerminfoCandidates, reads each one and returns the first that ParseTerminfo accepts. Parsing
 * runs on one forward-only Reader whose failure is sticky, so sections must be taken in file
 * order, even those whose content is dropped, and one check of ok() covers a whole group of reads.
 * The remaining functions are pure rules over an already parsed description or over facts from the
 * environment.
 */
#include "terminal_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace updater {

namespace {

// The compiled format's magic numbers: 16-bit numbers, and 32-bit numbers (ncurses 6.1+).
constexpr int kLegacyMagic = 0432;
constexpr int kWideMagic = 01036;
// ReadEntryFile allocates this much up front and shrinks it afterwards; a longer file is cut here.
constexpr std::size_t kMaxEntryBytes = 1 << 20;

// Indexes in the compiled entry's standard tables (the fixed order of term.h).
constexpr int kColoursNumber = 13;
constexpr int kKeypadLocalString = 88;
// Inclusive, and tested on both strings of the pair: 32 bytes pass, while 33 in either one leaves
// both empty.
constexpr std::size_t kLongestKeypadString = 32;
constexpr int kKeypadTransmitString = 89;

// The index is a position in the entry's list of string offsets, not a byte offset into the string
// table.
struct StandardKey {
  int index;
  KeyPress key;
};

constexpr KeyPress Scan(std::uint8_t code) {
  return KeyPress::Extended(code);
}

// The indexes are not in key order: F10 sits at 67, between F1 at 66 and F2 at 68. The additions
// rely on the scan codes of F1 to F10 being consecutive; F11 and F12 have codes of their own. The
// order here is the order of description.keys.
constexpr StandardKey kStandardKeys[] = {
    {87, Scan(scan::kUp)},         // kcuu1
    {61, Scan(scan::kDown)},       // kcud1
    {79, Scan(scan::kLeft)},       // kcub1
    {83, Scan(scan::kRight)},      // kcuf1
    {76, Scan(scan::kHome)},       // khome
    {164, Scan(scan::kEnd)},       // kend
    {77, Scan(scan::kInsert)},     // kich1
    {59, Scan(scan::kDelete)},     // kdch1
    {82, Scan(scan::kPageUp)},     // kpp
    {81, Scan(scan::kPageDown)},   // knp
    {148, Scan(scan::kShiftTab)},  // kcbt
    {66, Scan(scan::kF1)},         // kf1
    {68, Scan(scan::kF1 + 1)},     // kf2
    {69, Scan(scan::kF1 + 2)},     // kf3
    {70, Scan(scan::kF1 + 3)},     // kf4
    {71, Scan(scan::kF1 + 4)},     // kf5
    {72, Scan(scan::kF1 + 5)},     // kf6
    {73, Scan(scan::kF1 + 6)},     // kf7
    {74, Scan(scan::kF1 + 7)},     // kf8
    {75, Scan(scan::kF1 + 8)},     // kf9
    {67, Scan(scan::kF1 + 9)},     // kf10
    {216, Scan(scan::kF11)},       // kf11
    {217, Scan(scan::kF12)},       // kf12
};

struct ExtendedKey {
  std::string_view name;
  KeyPress key;
};

// Extended capabilities have no fixed index, so these are matched by name.
constexpr ExtendedKey kExtendedKeys[] = {
    {"kLFT5", Scan(scan::kCtrlLeft)},
    {"kRIT5", Scan(scan::kCtrlRight)},
};

// Little-endian reads with the bounds checked; every failure leaves the reader failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ >= bytes_.size(); }
  // Sections of numbers start at an even offset from the start of the entry. With 13 bytes all
  // read, this moves the position to 14, past the end, which Take and AtEnd both allow for.
  void AlignEven() {
    if (at_ % 2 != 0) ++at_;
  }
  // The view points into the caller's bytes and lives only as long as they do. A negative or too
  // large count fails the reader for good and leaves the position where it was.
  std::string_view Take(int count) {
    // A pad byte may have stepped past the end.
    const std::size_t available = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
    if (!ok_ || count < 0 || static_cast<std::size_t>(count) > available) {
      ok_ = false;
      return {};
    }
    // After a pad step past the end, a count of 0 still gets here, and substr would throw for a
    // start beyond the size; hence the min.
    const std::string_view taken =
        bytes_.substr(std::min(at_, bytes_.size()), static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return taken;
  }
  // A failed read gives -1, which is also the legitimate mark of an absent capability, so callers
  // must ask ok() to tell them apart. The value is signed: the bytes FE FF give -2.
  int Short() {
    const std::string_view two = Take(2);
    if (two.size() != 2) return -1;
    return static_cast<std::int16_t>(Byte(two, 0) | Byte(two, 1) << 8);
  }
  int Number(bool wide) {
    if (!wide) return Short();
    const std::string_view four = Take(4);
    if (four.size() != 4) return -1;
    const std::uint32_t value = Byte(four, 0) | Byte(four, 1) << 8 | Byte(four, 2) << 16 |
                                static_cast<std::uint32_t>(Byte(four, 3)) << 24;
    return static_cast<std::int32_t>(value);
  }
  // Stops at the first failure, so a large count in a short file costs little. A negative count
  // gives an empty list without failing the reader.
  std::vector<int> Shorts(int count) {
    std::vector<int> values;
    for (int i = 0; i < count && ok_; ++i) values.push_back(Short());
    return values;
  }
  std::vector<int> Numbers(int count, bool wide) {
    std::vector<int> values;
    for (int i = 0; i < count && ok_; ++i) values.push_back(Number(wide));
    return values;
  }

 private:
  static std::uint32_t Byte(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The string at `offset` in a string table, up to its NUL; nothing for an absent (-1) or
// cancelled (-2) capability or one that points outside the table.
std::optional<std::string_view> TableString(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
  // A string without its NUL counts as absent. An offset that points straight at a NUL gives an
  // empty string instead, which AddKey drops.
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

// Copies the bytes, so the description outlives the buffer it was parsed from.
void AddKey(TerminalDescription& description, std::optional<std::string_view> bytes, KeyPress key) {
  if (bytes && !bytes->empty()) description.keys.push_back({std::string(*bytes), key});
}

// The extended section: user-defined capabilities, named in the section itself. Only
// the Ctrl+arrow keys and the 24-bit colour flags matter here.
bool ParseExtended(Reader& in, bool wide, TerminalDescription& description) {
  const int boolCount = in.Short();
  const int numberCount = in.Short();
  const int stringCount = in.Short();
  in.Short();  // the number of strings in the table, values and names together
  const int tableSize = in.Short();
  // Negative counts must be refused here: Shorts and Numbers let them pass, and the sums of counts
  // below serve as indexes.
  if (!in.ok() || boolCount < 0 || numberCount < 0 || stringCount < 0) return false;
  const std::string_view flags = in.Take(boolCount);
  in.AlignEven();
  const std::vector<int> numbers = in.Numbers(numberCount, wide);
  const std::vector<int> valueOffsets = in.Shorts(stringCount);
  // One list names all three kinds: flags first, then numbers, then strings. With 2 flags and 1
  // number, the name of string i is at 3 + i.
  const std::vector<int> nameOffsets = in.Shorts(boolCount + numberCount + stringCount);
  const std::string_view table = in.Take(tableSize);
  if (!in.ok()) return false;
  // The names follow the values in the table.
  std::size_t namesStart = 0;
  // Name offsets count from the end of the last value, which the section does not state, so it is
  // worked out as the furthest end of any value. Values "abc" at 0 and "de" at 4 end at 4 and 7,
  // so the names start at 7. Without a present value they start at 0.
  for (const int offset : valueOffsets) {
    if (const auto value = TableString(table, offset)) {
      namesStart = std::max(namesStart, static_cast<std::size_t>(offset) + value->size() + 1);
    }
  }
  const std::string_view names = table.substr(std::min(namesStart, table.size()));
  // A name that cannot be read becomes empty and matches none of the names compared below.
  auto name = [&](int i) {
    return TableString(names, nameOffsets[static_cast<std::size_t>(i)]).value_or("");
  };
  // RGB may be declared as a flag, a number or a string, so each of the three loops looks for it;
  // Tc counts only as a flag.
  for (int i = 0; i < boolCount; ++i) {
    if (flags[static_cast<std::size_t>(i)] == 1 && (name(i) == "RGB" || name(i) == "Tc")) {
      description.directColour = true;
    }
  }
  for (int i = 0; i < numberCount; ++i) {
    if (name(boolCount + i) == "RGB" && numbers[static_cast<std::size_t>(i)] > 0) {
      description.directColour = true;
    }
  }
  for (int i = 0; i < stringCount; ++i) {
    const std::string_view valueName = name(boolCount + numberCount + i);
    // Values are looked up in the whole table, names only in the part behind the values.
    const auto value = TableString(table, valueOffsets[static_cast<std::size_t>(i)]);
    if (valueName == "RGB" && value) description.directColour = true;
    for (const ExtendedKey& key : kExtendedKeys) {
      if (key.name == valueName) AddKey(description, value, key.key);
    }
  }
  return true;
}

// The name becomes the last part of a path: a slash or a leading dot could lead elsewhere, and a
// NUL would cut the path short in open(). TerminfoCandidates also relies on it not being empty
// when it takes the first character.
bool SafeTermName(std::string_view term) {
  return !term.empty() && term.size() <= 128 && term.front() != '.' &&
         term.find('/') == std::string_view::npos && term.find('\0') == std::string_view::npos;
}

constexpr std::string_view kSystemDirectories[] = {
    "/etc/terminfo",
    "/lib/terminfo",
    "/usr/share/terminfo",
    "/usr/lib/terminfo",
    "/usr/local/share/terminfo",
    "/opt/homebrew/share/terminfo",
};

// An empty name stands for the whole system list, both for an empty element of $TERMINFO_DIRS and
// for the final fallback.
void AddDirectory(std::vector<std::string>& directories, std::string_view directory) {
  if (directory.empty()) {
    for (const std::string_view system : kSystemDirectories) directories.emplace_back(system);
  } else {
    directories.emplace_back(directory);
  }
}

}  // namespace

std::optional<TerminalDescription> ParseTerminfo(std::string_view compiled) {
  Reader in(compiled);
  const int magic = in.Short();
  const int nameSize = in.Short();
  const int boolCount = in.Short();
  const int numberCount = in.Short();
  const int stringCount = in.Short();
  const int tableSize = in.Short();
  if (!in.ok() || (magic != kLegacyMagic && magic != kWideMagic)) return std::nullopt;
  const bool wide = magic == kWideMagic;
  // The names and the standard flags are not used, but they must be taken to bring the reader to
  // the numbers.
  in.Take(nameSize);
  in.Take(boolCount);
  in.AlignEven();
  const std::vector<int> numbers = in.Numbers(numberCount, wide);
  // String offsets are 16-bit in both formats; only the numbers widen.
  const std::vector<int> offsets = in.Shorts(stringCount);
  const std::string_view table = in.Take(tableSize);
  if (!in.ok()) return std::nullopt;

  TerminalDescription description;
  auto standardString = [&](int index) -> std::optional<std::string_view> {
    // An entry may store fewer strings than the standard table has; an index past its end means
    // the capability is absent.
    if (index >= static_cast<int>(offsets.size())) return std::nullopt;
    return TableString(table, offsets[static_cast<std::size_t>(index)]);
  };
  if (kColoursNumber < static_cast<int>(numbers.size())) {
    // Folds a cancelled number (-2) into -1, the one value for unknown.
    description.colours = std::max(-1, numbers[kColoursNumber]);
  }
  // 1 << 24 is 16777216, which only the 32-bit format can hold; a 16-bit number ends at 32767.
  description.directColour = description.colours >= (1 << 24);
  // The keypad strings go into the leave sequence a signal handler sends from a fixed
  // buffer. A pair with one longer than any real terminal's is not taken at all: a
  // mode entered must be a mode we can give back.
  const std::string_view transmit = standardString(kKeypadTransmitString).value_or("");
  const std::string_view local = standardString(kKeypadLocalString).value_or("");
  if (transmit.size() <= kLongestKeypadString && local.size() <= kLongestKeypadString) {
    description.keypadTransmit = transmit;
    description.keypadLocal = local;
  }
  for (const StandardKey& key : kStandardKeys)
    AddKey(description, standardString(key.index), key.key);
  in.AlignEven();
  // A broken extended section leaves the standard capabilities, which are sound.
  if (!in.AtEnd()) {
    // The section is parsed into a copy that replaces the description only on success, so a
    // failure cannot leave half of it behind.
    TerminalDescription extended = description;
    if (ParseExtended(in, wide, extended)) description = extended;
  }
  return description;
}

TerminalDescription WithNormalCursorKeys(TerminalDescription description) {
  constexpr std::string_view kApplicationCursorKeys = "\x1b[?1h";
  struct Arrow {
    std::string_view applicationForm;
    KeyPress key;
  };
  constexpr Arrow kArrows[] = {
      {"\x1bOA", Scan(scan::kUp)},
      {"\x1bOB", Scan(scan::kDown)},
      {"\x1bOC", Scan(scan::kRight)},
      {"\x1bOD", Scan(scan::kLeft)},
  };
  const std::size_t mode = description.keypadTransmit.find(kApplicationCursorKeys);
  if (mode == std::string::npos) return description;
  // All four arrows listed, each in the form that mode gives it, or the entry may rely
  // on the mode for strings the built-in tables do not know.
  std::size_t arrows = 0;
  // The key table yields each arrow at most once, so four matches mean all four are present. Any
  // arrow with other bytes returns the description untouched, which is why nothing is changed
  // before this loop is done.
  for (const TerminalDescription::KeyString& key : description.keys) {
    for (const Arrow& arrow : kArrows) {
      if (key.key != arrow.key) continue;
      if (key.bytes != arrow.applicationForm) return description;
      ++arrows;
    }
  }
  if (arrows != std::size(kArrows)) return description;
  // Turns the final 'h' (set) of "Esc [?1h" into 'l' (reset), at mode + 4. The length stays the
  // same, so the limit on keypad strings still holds, and the rest of the string is kept.
  description.keypadTransmit[mode + kApplicationCursorKeys.size() - 1] = 'l';
  // Only Left and Right get a new meaning; the "Esc O" strings of Up and Down keep theirs.
  for (TerminalDescription::KeyString& key : description.keys) {
    if (key.key == Scan(scan::kLeft)) {
      key.key = Scan(scan::kCtrlLeft);
    } else if (key.key == Scan(scan::kRight)) {
      key.key = Scan(scan::kCtrlRight);
    }
  }
  return description;
}

std::vector<std::string> TerminfoCandidates(std::string_view term, const TerminfoPlaces& places) {
  if (!SafeTermName(term)) return {};
  std::vector<std::string> directories;
  if (places.terminfo && !places.terminfo->empty()) directories.push_back(*places.terminfo);
  if (places.home && !places.home->empty()) directories.push_back(*places.home + "/.terminfo");
  if (places.terminfoDirs) {
    std::string_view list = *places.terminfoDirs;
    // "a::b" gives a, the system directories, then b. A variable that is set but empty runs the
    // loop once and gives the system directories.
    for (;;) {
      const std::size_t colon = list.find(':');
      AddDirectory(directories, list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  AddDirectory(directories, "");
  constexpr char kHex[] = "0123456789abcdef";
  // Unsigned, so that a byte of 0x80 or more cannot become a negative index into kHex. For
  // "xterm", 'x' is 0x78 and the subdirectories are "x" and "78".
  const auto first = static_cast<unsigned char>(term.front());
  const std::string letter(1, term.front());
  const std::string hex = {kHex[first >> 4], kHex[first & 15]};
  std::vector<std::string> candidates;
  for (const std::string& directory : directories) {
    for (const std::string& subdirectory : {letter, hex}) {
      std::string path = directory + "/" + subdirectory + "/" + std::string(term);
      // The system directories can be listed twice; keeping the first occurrence preserves the
      // search order and avoids reading a file again.
      if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
        candidates.push_back(std::move(path));
      }
    }
  }
  return candidates;
}

namespace {

// At most kMaxEntryBytes of the file at `path`; nothing unless it is a plain file. A
// FIFO or a device under a terminfo name must not hold up the start.
std::optional<std::string> ReadEntryFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info;
  // The type is checked on the open descriptor, so it is that of the very file being read, even if
  // the path changes meanwhile.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.emplace(kMaxEntryBytes, '\0');
    std::size_t filled = 0;
    // A read may return less than asked, so it repeats until the end of the file or a full buffer.
    // An interrupted read is retried; another error keeps the bytes so far and leaves
    // ParseTerminfo to judge them.
    while (filled < bytes->size()) {
      const ssize_t count = read(fd, bytes->data() + filled, bytes->size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    bytes->resize(filled);
  }
  close(fd);
  return bytes;
}

}  // namespace

std::optional<TerminalDescription> LoadTerminalDescription(std::string_view term,
                                                           const TerminfoPlaces& places) {
  // A candidate that cannot be read or parsed is passed over, so a damaged entry in the home
  // directory does not hide a good one in a system directory.
  for (const std::string& path : TerminfoCandidates(term, places)) {
    const std::optional<std::string> bytes = ReadEntryFile(path);
    if (!bytes) continue;
    if (std::optional<TerminalDescription> description = ParseTerminfo(*bytes)) return description;
  }
  return std::nullopt;
}

bool UseTrueColour(const ColourFacts& facts) noexcept {
  // tmux also commonly sets a TERM that starts with "screen", so the name alone counts only
  // outside tmux. $STY decides by itself, even when $TMUX is set too.
  const bool gnuScreen = facts.inScreen || (facts.term.starts_with("screen") && !facts.inTmux);
  if (gnuScreen) return false;
  return facts.colourTerm == "truecolor" || facts.colourTerm == "24bit" || facts.entryDirect;
}

std::string CursorRestore(const CursorFacts& facts) {
  // A report wins over every rule on the name below: a reported 4 gives "Esc [4 q", where the
  // space is part of the sequence.
  if (facts.reported) return "\x1b[" + std::to_string(*facts.reported) + " q";
  if (facts.term.starts_with("linux")) return "\x1b[?0c";
  // "st" is matched whole or with a dash, so that other names beginning with those letters do not
  // qualify. Many terminals call themselves xterm, so that name counts only together with the
  // xterm flag.
  const bool steadyByDefault = facts.term.starts_with("rxvt") || facts.term == "st" ||
                               facts.term.starts_with("st-") ||
                               (facts.xterm && facts.term.starts_with("xterm"));
  return steadyByDefault ? "\x1b[2 q" : "\x1b[0 q";
}

}  // namespace updater
