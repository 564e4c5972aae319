// The terminal's own description: compiled terminfo entries made here byte by byte, the
// real entries of the machine's terminfo database checked against what infocmp reads in
// them, and the rules for colours and the cursor.
#include "terminal_description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files_and_processes.h"
#include "key_decoder.h"

namespace updater {
namespace {

using namespace std::literals;

// Shortens the expected tables below; the codes it takes are those of extended keys, not
// characters.
constexpr KeyPress Scan(std::uint8_t code) {
  return KeyPress::Extended(code);
}

// Makes control bytes visible in failure messages, with Esc as \E in the way terminfo sources
// write it. An escape sequence printed raw could change the terminal the tests run in.
std::string Printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    // char may be signed, and a byte of 0x80 or more would then be negative in the comparisons and
    // in the number printed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      shown += "\\E";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x" + std::to_string(byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------------------
// Compiled entries made by hand

// Standard indexes the entries below use.
constexpr int kColours = 13;
constexpr int kKcub1 = 79;
constexpr int kKich1 = 77;
constexpr int kKdch1 = 59;
constexpr int kKf11 = 216;
constexpr int kRmkx = 88;
constexpr int kSmkx = 89;

// Writes a compiled entry the way tic lays it out: header, names, flags, (even) numbers,
// string offsets, string table; then, where there are any, the extended capabilities.
// A string of nullopt is cancelled (offset -2); indexes not given are absent (-1).
struct CompiledEntry {
  // Selects the variant with 32-bit numbers. It changes the magic number and the width of both the
  // standard and the extended numbers, while header fields and offsets stay 16 bits wide.
  bool wide = false;
  std::string names = "test|a terminal made for the test";
  // These flags are all written as false. Their count matters because it decides whether a pad
  // byte is needed before the numbers.
  int flagCount = 0;
  std::map<int, int> numbers;
  std::map<int, std::optional<std::string>> strings;
  std::vector<std::pair<std::string, bool>> extendedFlags;
  std::vector<std::pair<std::string, int>> extendedNumbers;
  std::vector<std::pair<std::string, std::string>> extendedStrings;

  // Low byte first, as the format demands on every machine: 300 becomes 2C 01. Negative markers
  // come out in two's complement, -1 as FF FF and -2 as FE FF.
  static void Short(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  }
  // The wide form is the low half followed by the high half, so 0x1000000 becomes 00 00 00 01.
  // Shifting -1 right leaves -1, which keeps the absent marker intact in both widths.
  void Number(std::string& out, int value) const {
    Short(out, value);
    if (wide) Short(out, value >> 16);
  }
  // The size counts from the start of the entry, so the padding follows the position in the whole
  // entry and not the length of the last section.
  static void Even(std::string& out) {
    if (out.size() % 2 != 0) out += '\0';
  }

  // The sections have no markers between them; a reader finds each one from the counts in the
  // header. Counts, padding and order must therefore agree exactly, or everything after the
  // mistake is read from the wrong place.
  std::string Build() const {
    // The arrays are dense, so the highest index decides their length. Numbers at 0 and 13 give a
    // count of 14, with -1 written for 1 to 12.
    const int numberCount = numbers.empty() ? 0 : numbers.rbegin()->first + 1;
    const int stringCount = strings.empty() ? 0 : strings.rbegin()->first + 1;
    std::string table;
    std::vector<int> offsets(static_cast<std::size_t>(stringCount), -1);
    for (const auto& [index, value] : strings) {
      // The offset is the table's size before the value goes in. In the xterm-like entry Delete
      // comes first at 0 and takes four bytes and a NUL, so Insert starts at 5. A cancelled string
      // takes no room in the table.
      offsets[static_cast<std::size_t>(index)] = value ? static_cast<int>(table.size()) : -2;
      if (value) table += *value + '\0';
    }
    std::string out;
    // Six header fields: the magic number, the size of the names with their NUL, then the counts
    // of flags, numbers and strings, and the size of the string table.
    for (const int value : {wide ? 01036 : 0432, static_cast<int>(names.size() + 1), flagCount,
                            numberCount, stringCount, static_cast<int>(table.size())}) {
      Short(out, value);
    }
    out += names + '\0';
    out += std::string(static_cast<std::size_t>(flagCount), '\0');
    Even(out);
    for (int i = 0; i < numberCount; ++i) Number(out, numbers.count(i) ? numbers.at(i) : -1);
    for (const int offset : offsets) Short(out, offset);
    out += table;
    // Without extended capabilities the entry ends right after the string table, with no pad byte.
    // The test that cuts entries short relies on this size as the end of the standard part.
    if (extendedFlags.empty() && extendedNumbers.empty() && extendedStrings.empty()) return out;
    Even(out);
    AppendExtended(out);
    return out;
  }

  // Appends the extended part, whose capabilities have no fixed index and carry their names with
  // them. The caller must have padded the entry to an even size first.
  void AppendExtended(std::string& out) const {
    std::string values;
    std::vector<int> valueOffsets;
    for (const auto& entry : extendedStrings) {
      valueOffsets.push_back(static_cast<int>(values.size()));
      values += entry.second + '\0';
    }
    std::string capabilityNames;
    std::vector<int> nameOffsets;
    auto name = [&](const std::string& text) {
      // Name offsets count from the start of the names, not from the start of the shared table,
      // although the names are stored behind the values.
      nameOffsets.push_back(static_cast<int>(capabilityNames.size()));
      capabilityNames += text + '\0';
    };
    // Names are tied to their values only by order: first those of the flags, then the numbers,
    // then the strings. Changing the order of these loops would give values the wrong names.
    for (const auto& entry : extendedFlags) name(entry.first);
    for (const auto& entry : extendedNumbers) name(entry.first);
    for (const auto& entry : extendedStrings) name(entry.first);
    // One offset for each string value and one for each name. Two flags, one number and three
    // strings make 3 + 6 = 9.
    const int items = static_cast<int>(valueOffsets.size() + nameOffsets.size());
    for (const int value :
         {static_cast<int>(extendedFlags.size()), static_cast<int>(extendedNumbers.size()),
          static_cast<int>(extendedStrings.size()), items,
          static_cast<int>(values.size() + capabilityNames.size())}) {
      Short(out, value);
    }
    for (const auto& entry : extendedFlags) out += static_cast<char>(entry.second ? 1 : 0);
    // An odd number of flags leaves the numbers at an odd position, so they need a pad byte here
    // just as in the standard part.
    Even(out);
    for (const auto& entry : extendedNumbers) Number(out, entry.second);
    for (const int offset : valueOffsets) Short(out, offset);
    for (const int offset : nameOffsets) Short(out, offset);
    out += values + capabilityNames;
  }
};

// Holds four keys and the two keypad strings; the tests below count on those four. Callers change
// their own copy to build the variant they need.
CompiledEntry AnXtermLikeEntry() {
  CompiledEntry entry;
  entry.flagCount = 3;  // with the names, an odd count: the numbers start after a pad byte
  entry.numbers = {{0, 80}, {kColours, 8}};
  entry.strings = {{kKdch1, "\x1b[3~"},      {kKich1, "\x1b[2~"},      {kKcub1, "\x1bOD"},
                   {kRmkx, "\x1b[?1l\x1b>"}, {kSmkx, "\x1b[?1h\x1b="}, {kKf11, "\x1b[23~"}};
  return entry;
}

TEST(ParseTerminfo, ReadsTheKeysTheKeypadModesAndTheColours) {
  CompiledEntry entry = AnXtermLikeEntry();
  entry.names = "tes|x";  // 6 bytes with its NUL, 3 flags: the pad byte is needed
  const std::optional<TerminalDescription> description = ParseTerminfo(entry.Build());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->colours, 8);
  EXPECT_FALSE(description->directColour);
  EXPECT_EQ(description->keypadTransmit, "\x1b[?1h\x1b=");
  EXPECT_EQ(description->keypadLocal, "\x1b[?1l\x1b>");
  // This is not the order of the indexes, where Delete at 59 would come first. The parser reports
  // keys in an order of its own, and this comparison holds it to that.
  const std::vector<TerminalDescription::KeyString> expected = {
      {"\x1bOD", Scan(scan::kLeft)},
      {"\x1b[2~", Scan(scan::kInsert)},
      {"\x1b[3~", Scan(scan::kDelete)},
      {"\x1b[23~", Scan(scan::kF11)},
  };
  EXPECT_EQ(description->keys, expected);
}

// The keypad strings are sent from a fixed buffer on every way out, signals included:
// one too long would cut off what follows it and leave the alternate screen on.
TEST(ParseTerminfo, KeypadStringsTooLongToGiveBackAreLeftOut) {
  // The limit lies at 32 bytes: a string of 32 is kept and one of 33 is not. First only the
  // leaving string is too long, and the entering one must go with it although it would fit by
  // itself.
  CompiledEntry entry = AnXtermLikeEntry();
  const std::string longest(32, 'x');
  entry.strings[kRmkx] = longest + "y";
  entry.strings[kSmkx] = longest;
  const std::optional<TerminalDescription> description = ParseTerminfo(entry.Build());
  ASSERT_TRUE(description);
  // Neither half of the pair: a mode entered must be a mode given back.
  EXPECT_EQ(description->keypadLocal, "");
  EXPECT_EQ(description->keypadTransmit, "");
  entry.strings[kRmkx] = longest;
  const std::optional<TerminalDescription> fitting = ParseTerminfo(entry.Build());
  ASSERT_TRUE(fitting);
  EXPECT_EQ(fitting->keypadLocal, longest);
  EXPECT_EQ(fitting->keypadTransmit, longest);
}

TEST(ParseTerminfo, AbsentAndCancelledCapabilitiesAreLeftOut) {
  CompiledEntry entry;
  entry.numbers = {{0, 80}};  // too few numbers to reach colors
  // One cancelled string, one that is present but empty, and one real key. The string array ends
  // at index 79, so the keypad strings at 88 and 89 lie beyond it and must read as empty.
  entry.strings = {{kKdch1, std::nullopt}, {kKich1, ""}, {kKcub1, "\x1b[D"}};
  const std::optional<TerminalDescription> description = ParseTerminfo(entry.Build());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->colours, -1);
  EXPECT_EQ(description->keypadTransmit, "");
  EXPECT_EQ(description->keypadLocal, "");
  EXPECT_EQ(description->keys,
            (std::vector<TerminalDescription::KeyString>{{"\x1b[D", Scan(scan::kLeft)}}));
}

TEST(ParseTerminfo, ReadsTheExtendedSectionInBothNumberWidths) {
  // Reading a number at the wrong width would shift everything behind it, so finding the two keys
  // at the end shows that both widths are followed through the extended part as well.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit numbers" : "16-bit numbers");
    CompiledEntry entry = AnXtermLikeEntry();
    entry.wide = wide;
    entry.extendedFlags = {{"AX", true}, {"XT", true}};
    entry.extendedNumbers = {{"U8", 1}};
    // The first name is none of the keys looked for. It takes up places in both tables, so the
    // Ctrl+arrows are found only when names and values are matched properly.
    entry.extendedStrings = {{"kDC5", "\x1b[3;5~"}, {"kLFT5", "\x1b[1;5D"}, {"kRIT5", "\x1b[1;5C"}};
    const std::optional<TerminalDescription> description = ParseTerminfo(entry.Build());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->colours, 8);
    EXPECT_FALSE(description->directColour);
    // Guards the step back by two from the end. The standard keys come first, which puts the
    // extended ones in the last two places.
    ASSERT_GE(description->keys.size(), 2u);
    const std::vector<TerminalDescription::KeyString> last(description->keys.end() - 2,
                                                           description->keys.end());
    EXPECT_EQ(last,
              (std::vector<TerminalDescription::KeyString>{{"\x1b[1;5D", Scan(scan::kCtrlLeft)},
                                                           {"\x1b[1;5C", Scan(scan::kCtrlRight)}}));
  }
}

// Three things each suffice: a true RGB or Tc flag, a number named RGB, or 2^24 colours. The other
// cases make sure that neither a false flag nor a string of the same name counts.
TEST(ParseTerminfo, TellsDirectColourByFlagNumberOrColourCount) {
  struct Case {
    const char* what;
    CompiledEntry entry;
    bool direct;
  };
  CompiledEntry plain = AnXtermLikeEntry();
  CompiledEntry rgbFlag = plain;
  rgbFlag.extendedFlags = {{"AX", true}, {"RGB", true}};
  CompiledEntry tcFlag = plain;
  tcFlag.extendedFlags = {{"Tc", true}};
  CompiledEntry flagOff = plain;
  flagOff.extendedFlags = {{"RGB", false}};
  CompiledEntry rgbNumber = plain;
  rgbNumber.extendedNumbers = {{"RGB", 8}};
  CompiledEntry manyColours = plain;
  // The count 0x1000000 needs the 32-bit form; cut to 16 bits it would be written as 0.
  manyColours.wide = true;
  manyColours.numbers[kColours] = 0x1000000;
  CompiledEntry theTcName = plain;
  theTcName.extendedStrings = {{"Tc", "not a flag"}};
  const Case cases[] = {
      {"no such capability", plain, false},
      {"the RGB flag", rgbFlag, true},
      {"the Tc flag", tcFlag, true},
      {"the RGB flag cancelled", flagOff, false},
      {"RGB as a number of bits", rgbNumber, true},
      {"2^24 colours", manyColours, true},
      {"a string named Tc", theTcName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TerminalDescription> description = ParseTerminfo(c.entry.Build());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->directColour, c.direct);
  }
}

TEST(ParseTerminfo, RefusesWhatIsNoEntryAndSurvivesEveryCut) {
  EXPECT_FALSE(ParseTerminfo(""));
  // This is the source text that infocmp prints, not a compiled entry, and its first two bytes do
  // not form a known magic number.
  EXPECT_FALSE(ParseTerminfo("#\tReconstructed via infocmp from file: /lib/terminfo/x/xterm\n"));
  std::string badMagic = AnXtermLikeEntry().Build();
  // The narrow magic number 0432 is stored as 1A 01, so this changes it by one and leaves the rest
  // of the entry intact.
  badMagic[0] = 0x1B;
  EXPECT_FALSE(ParseTerminfo(badMagic));

  CompiledEntry entry = AnXtermLikeEntry();
  // Taken before the extended string is added. The longer entry begins with the same bytes, so
  // this size marks the shortest cut that still holds a complete standard part.
  const std::size_t standardSize = entry.Build().size();
  entry.extendedStrings = {{"kLFT5", "\x1b[1;5D"}};
  const std::string whole = entry.Build();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    const std::optional<TerminalDescription> description = ParseTerminfo(whole.substr(0, size));
    // A cut inside the standard part is no entry; a cut extended part leaves the rest.
    ASSERT_EQ(description.has_value(), size >= standardSize);
    if (description) {
      // The extended Ctrl+Left would make it five, but no cut in this loop leaves the extended
      // part whole, so just the four standard keys may appear.
      EXPECT_EQ(description->keys.size(), 4u);
    }
  }
  // An entry of names alone whose pad byte is cut off: nothing is read past the end.
  CompiledEntry bare;
  // The header has 12 bytes and the names 3 with their NUL, which makes 15 and calls for one pad
  // byte. Dropping it removes nothing of value, so both forms must be accepted.
  bare.names = "ab";
  const std::string padded = bare.Build();
  ASSERT_EQ(padded.size() % 2, 0u);
  for (const std::string& cut : {padded, padded.substr(0, padded.size() - 1)}) {
    const std::optional<TerminalDescription> description = ParseTerminfo(cut);
    ASSERT_TRUE(description) << cut.size() << " bytes";
    EXPECT_TRUE(description->keys.empty());
    EXPECT_EQ(description->colours, -1);
  }
  // Offsets pointing outside the table, or at a string without its end, are absent.
  std::string wild = AnXtermLikeEntry().Build();
  // The last string in the table is F11's. Without its NUL it would run past the end, so this key
  // is dropped and the other three stay.
  wild.back() = 'x';  // the last string loses its NUL
  const std::optional<TerminalDescription> description = ParseTerminfo(wild);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->keys.size(), 3u);
}

// ---------------------------------------------------------------------------------------
// Where the entries are looked for

TEST(TerminfoCandidates, FollowTheOrderNcursesLooksIn) {
  // The places are $TERMINFO, the home directory and $TERMINFO_DIRS, in that order. The empty
  // element between the two colons stands for the system's own places, which is why /etc/terminfo
  // comes after /a/b and before /c.
  const TerminfoPlaces places = {"/opt/ti", "/home/u", "/a/b::/c"};
  const std::vector<std::string> candidates = TerminfoCandidates("st-256color", places);
  // Each place is tried with two directory names: the first letter of the terminal's name, and
  // that letter's code in hexadecimal, 73 for s.
  const std::vector<std::string> start = {
      "/opt/ti/s/st-256color",
      "/opt/ti/73/st-256color",
      "/home/u/.terminfo/s/st-256color",
      "/home/u/.terminfo/73/st-256color",
      "/a/b/s/st-256color",
      "/a/b/73/st-256color",
      "/etc/terminfo/s/st-256color",
  };
  ASSERT_GE(candidates.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 7), start);
  EXPECT_EQ(candidates.back(), "/c/73/st-256color");
  EXPECT_NE(std::find(candidates.begin(), candidates.end(), "/usr/share/terminfo/s/st-256color"),
            candidates.end());
  // The system's places have already been put in for the empty element, so they must not be
  // searched a second time at the end.
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), "/etc/terminfo/s/st-256color"), 1);
}

TEST(TerminfoCandidates, NoNameThatCouldReachElsewhere) {
  // The name becomes part of a path, so slashes, a leading dot, an empty name and an embedded NUL
  // must give no candidates. The sv suffix keeps the length of the last one; as a plain C string
  // it would end after the a.
  for (const std::string_view term : {""sv, "../../etc/passwd"sv, "x/y"sv, ".hidden"sv, "a\0b"sv}) {
    EXPECT_TRUE(TerminfoCandidates(term, {}).empty()) << Printable(term);
  }
  EXPECT_FALSE(LoadTerminalDescription("no-such-terminal-anywhere", {}));
}

// A FIFO (or a device) under the entry's name would block the start for ever; the
// search passes over it to the next place, here $TERMINFO_DIRS.
TEST(LoadTerminalDescription, PassesOverWhatIsNoPlainFile) {
  const testing::TempDir dir;
  const std::string term = "updater-test-term";
  const std::filesystem::path fifoPlace = dir.path() / "fifo";
  const std::filesystem::path filePlace = dir.path() / "file";
  std::filesystem::create_directories(fifoPlace / "u");
  // Opening a FIFO for reading waits until some process opens it for writing, and none does here.
  // Without the check on the file's type this test would hang instead of failing.
  ASSERT_EQ(mkfifo((fifoPlace / "u" / term).c_str(), 0600), 0);
  testing::WriteFile(filePlace / "u" / term, AnXtermLikeEntry().Build());
  const std::optional<TerminalDescription> description =
      LoadTerminalDescription(term, {fifoPlace.string(), std::nullopt, filePlace.string()});
  ASSERT_TRUE(description);
  EXPECT_EQ(description->keypadLocal, "\x1b[?1l\x1b>");
}

// ---------------------------------------------------------------------------------------
// The rules

// PuTTY's Ctrl swaps the arrows' two forms: in application mode Ctrl+Left is the plain
// Left of normal mode. Only an entry whose arrows are all that mode's forms runs in
// normal mode, where the other form is the Ctrl one.
TEST(WithNormalCursorKeys, ResetsTheModeOnlyWhereTheArrowsNeedNothingElse) {
  using Keys = std::vector<TerminalDescription::KeyString>;
  // The forms the arrows have in application mode, with Esc O before the letter. Home and an
  // explicit Ctrl+Left are there to show that the change leaves them alone.
  const Keys applicationArrows = {
      {"\x1bOA", Scan(scan::kUp)},          {"\x1bOB", Scan(scan::kDown)},
      {"\x1bOD", Scan(scan::kLeft)},        {"\x1bOC", Scan(scan::kRight)},
      {"\x1b[1;5D", Scan(scan::kCtrlLeft)}, {"\x1bOH", Scan(scan::kHome)}};
  // What remains to be declared once the mode is reset: Esc O D and Esc O C now mean the Ctrl
  // forms. The plain Esc [ D and Esc [ C are not listed, since the decoder knows them without
  // help.
  const Keys runningArrows = {
      {"\x1bOA", Scan(scan::kUp)},          {"\x1bOB", Scan(scan::kDown)},
      {"\x1bOD", Scan(scan::kCtrlLeft)},    {"\x1bOC", Scan(scan::kCtrlRight)},
      {"\x1b[1;5D", Scan(scan::kCtrlLeft)}, {"\x1bOH", Scan(scan::kHome)}};
  Keys normalArrows = applicationArrows;
  for (auto& key : normalArrows) {
    // Turns each Esc O form into Esc [, Home included. The Ctrl+Left string already has the
    // bracket and stays as it is.
    if (key.bytes[1] == 'O') key.bytes[1] = '[';
  }
  Keys threeArrows = applicationArrows;
  // Takes out Up. With one arrow unknown, it cannot be told whether the entry's arrows are all of
  // that mode, so mode and keys must stay unchanged.
  threeArrows.erase(threeArrows.begin());
  struct Case {
    const char* what;
    std::string transmit;
    Keys keys;
    std::string runTransmit;
    Keys runKeys;
  };
  const Case cases[] = {
      {"xterm, PuTTY, st, screen, tmux", "\x1b[?1h\x1b=", applicationArrows,
       "\x1b[?1l\x1b=", runningArrows},
      {"the cursor mode alone", "\x1b[?1h", applicationArrows, "\x1b[?1l", runningArrows},
      {"urxvt: the keypad mode alone", "\x1b=", normalArrows, "\x1b=", normalArrows},
      {"no transmit string", "", applicationArrows, "", applicationArrows},
      {"arrows the mode does not give", "\x1b[?1h\x1b=", normalArrows,
       "\x1b[?1h\x1b=", normalArrows},
      {"an arrow not listed", "\x1b[?1h\x1b=", threeArrows, "\x1b[?1h\x1b=", threeArrows},
  };
  for (const Case& c : cases) {
    TerminalDescription description;
    description.keypadTransmit = c.transmit;
    description.keypadLocal = "\x1b[?1l\x1b>";
    description.keys = c.keys;
    const TerminalDescription running = WithNormalCursorKeys(description);
    EXPECT_EQ(Printable(running.keypadTransmit), Printable(c.runTransmit)) << c.what;
    // The string for leaving stays as declared in every case, also where the one for entering has
    // been changed.
    EXPECT_EQ(running.keypadLocal, description.keypadLocal) << c.what;
    EXPECT_EQ(running.keys, c.runKeys) << c.what;
  }
}

TEST(UseTrueColour, CountsOnlyWhereTheColoursReachTheScreen) {
  struct Case {
    const char* what;
    // The values are TERM, COLORTERM, whether STY shows GNU screen, whether tmux is running, and
    // the entry's own direct colour flag. GNU screen overrules all the others, even with tmux
    // inside it; tmux overrules a TERM that merely begins with screen.
    ColourFacts facts;
    bool trueColour;
  };
  const Case cases[] = {
      {"nothing says so", {"xterm-256color", "", false, false, false}, false},
      {"COLORTERM=truecolor", {"xterm-256color", "truecolor", false, false, false}, true},
      {"COLORTERM=24bit", {"xterm-256color", "24bit", false, false, false}, true},
      {"COLORTERM=yes is no depth", {"xterm-256color", "yes", false, false, false}, false},
      {"the entry's RGB flag", {"xterm-direct", "", false, false, true}, true},
      {"GNU screen by STY, whatever COLORTERM says",
       {"screen-256color", "truecolor", true, false, false},
       false},
      {"GNU screen by TERM over ssh",
       {"screen.xterm-256color", "truecolor", false, false, false},
       false},
      {"GNU screen with a direct-colour TERM",
       {"xterm-direct", "truecolor", true, false, true},
       false},
      {"tmux with COLORTERM", {"tmux-256color", "truecolor", false, true, false}, true},
      {"tmux under its old TERM", {"screen-256color", "truecolor", false, true, false}, true},
      {"tmux without COLORTERM", {"tmux-256color", "", false, true, false}, false},
      {"tmux with a direct-colour entry", {"tmux-direct", "", false, true, true}, true},
      {"tmux inside GNU screen", {"tmux-256color", "truecolor", true, true, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(UseTrueColour(c.facts), c.trueColour) << c.what;
}

TEST(CursorRestore, GivesBackTheReportedStyleOrTheTerminalsDefault) {
  struct Case {
    const char* what;
    // The values are the style the terminal reported, TERM, and whether it is known to be xterm
    // itself. A reported style is given back as it is; only without one does the choice fall to
    // the name.
    CursorFacts facts;
    std::string restore;
  };
  const Case cases[] = {
      {"a steady block reported", {2, "xterm-256color", true}, "\x1b[2 q"},
      {"a blinking underline reported", {3, "screen", false}, "\x1b[3 q"},
      {"xterm's default, reported as such", {0, "xterm", true}, "\x1b[0 q"},
      {"xterm unanswered: 0 would blink", {std::nullopt, "xterm-256color", true}, "\x1b[2 q"},
      {"urxvt unanswered", {std::nullopt, "rxvt-unicode-256color", false}, "\x1b[2 q"},
      {"st unanswered", {std::nullopt, "st-256color", false}, "\x1b[2 q"},
      {"another terminal calling itself xterm",
       {std::nullopt, "xterm-256color", false},
       "\x1b[0 q"},
      {"tmux", {std::nullopt, "tmux-256color", false}, "\x1b[0 q"},
      {"a name merely starting with st", {std::nullopt, "stterm", false}, "\x1b[0 q"},
      {"the Linux console", {std::nullopt, "linux", false}, "\x1b[?0c"},
  };
  // A name has to match whole or up to a dash: st-256color gets the steady block, while stterm
  // gets the terminal's default. The Linux console is restored with a sequence of its own.
  for (const Case& c : cases) EXPECT_EQ(CursorRestore(c.facts), c.restore) << c.what;
}

// ---------------------------------------------------------------------------------------
// The machine's terminfo database, read by infocmp as the independent witness

struct CapabilityKey {
  std::string_view name;
  KeyPress key;
};

// Maps terminfo names to keys independently of the parser's own table, so a mistake there is not
// repeated here. F1 to F10 have consecutive scan codes, while F11 and F12 lie outside that run and
// have constants of their own.
constexpr CapabilityKey kCapabilityKeys[] = {
    {"kcuu1", Scan(scan::kUp)},        {"kcud1", Scan(scan::kDown)},
    {"kcub1", Scan(scan::kLeft)},      {"kcuf1", Scan(scan::kRight)},
    {"khome", Scan(scan::kHome)},      {"kend", Scan(scan::kEnd)},
    {"kich1", Scan(scan::kInsert)},    {"kdch1", Scan(scan::kDelete)},
    {"kpp", Scan(scan::kPageUp)},      {"knp", Scan(scan::kPageDown)},
    {"kcbt", Scan(scan::kShiftTab)},   {"kLFT5", Scan(scan::kCtrlLeft)},
    {"kRIT5", Scan(scan::kCtrlRight)}, {"kf1", Scan(scan::kF1)},
    {"kf2", Scan(scan::kF1 + 1)},      {"kf3", Scan(scan::kF1 + 2)},
    {"kf4", Scan(scan::kF1 + 3)},      {"kf5", Scan(scan::kF1 + 4)},
    {"kf6", Scan(scan::kF1 + 5)},      {"kf7", Scan(scan::kF1 + 6)},
    {"kf8", Scan(scan::kF1 + 7)},      {"kf9", Scan(scan::kF1 + 8)},
    {"kf10", Scan(scan::kF1 + 9)},     {"kf11", Scan(scan::kF11)},
    {"kf12", Scan(scan::kF12)},
};

// A capability value as infocmp writes it: \E, ^X, backslash escapes and octal.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char next = text[++i];
      // A caret form keeps the low five bits of the character, so ^[ turns 0x5B into 0x1B. ^? is
      // the exception and means 0x7F.
      out += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      if (next >= '0' && next <= '7') {
        int value = 0;
        // Takes up to three octal digits: \033 gives 3 * 8 + 3 = 27, which is Esc. The bounds
        // check comes before each access, since the value may end within the digits.
        for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
             ++digits) {
          value = value * 8 + (text[i++] - '0');
        }
        // The digit loop has stopped on the character after the number, and the outer loop will
        // step on once more. Without stepping back that character would be lost.
        --i;
        // A terminfo string ends at a NUL and so cannot contain one; by convention \0 stands for
        // 0x80.
        out += static_cast<char>(value == 0 ? 0x80 : value);
      } else {
        // The two strings are matched by position: E and e give Esc, s gives a space. A character
        // not listed, such as a comma or the backslash itself, stands for itself.
        constexpr std::string_view kFrom = "Eensrtbf";
        constexpr std::string_view kTo = "\x1b\x1b\n \r\t\b\f";
        const std::size_t at = kFrom.find(next);
        out += at != std::string_view::npos ? kTo[at] : next;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Numbers are kept as text because infocmp may write them in hexadecimal; they are converted where
// they are compared.
struct Declared {
  std::map<std::string, std::string> strings;
  std::map<std::string, std::string> numbers;
  std::vector<std::string> flags;
};

// infocmp -1 -x: one capability a line, extended ones included. Nothing when it fails.
std::optional<Declared> InfocmpSays(const std::string& term) {
  FILE* pipe = popen(("infocmp -1 -x '" + term + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  // A missing infocmp and an unknown terminal both end in a status other than 0, which the caller
  // turns into a skipped test and not into a failure.
  if (pclose(pipe) != 0 || text.empty()) return std::nullopt;
  Declared declared;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line = std::string_view(text).substr(start, end - start);
    // Capability lines begin with a tab and end with a comma. This passes over the comment at the
    // top and the line of names, which starts in the first column.
    if (line.empty() || line[0] != '\t' || line.back() != ',') continue;
    line = line.substr(1, line.size() - 2);
    const std::size_t equals = line.find('=');
    const std::size_t hash = line.find('#');
    // The equals sign is looked for first because a string's value may itself contain a #. A line
    // with neither sign is a flag.
    if (equals != std::string_view::npos) {
      declared.strings[std::string(line.substr(0, equals))] = Unescape(line.substr(equals + 1));
    } else if (hash != std::string_view::npos) {
      declared.numbers[std::string(line.substr(0, hash))] = std::string(line.substr(hash + 1));
    } else {
      declared.flags.emplace_back(line);
    }
  }
  return declared;
}

// The decoder is taken by value, so each call starts from the state the caller set up and bytes
// left over from one string cannot affect the next.
std::vector<KeyCode> Decode(KeyDecoder decoder, std::string_view bytes) {
  std::vector<KeyPress> keys;
  decoder.Feed(bytes, 0, keys);
  // A decoder may hold back bytes that could begin a longer sequence. Letting the time run out
  // makes it give up what it still holds.
  decoder.Idle(KeyDecoder::kPasteWaitMs, keys);
  std::vector<KeyCode> codes;
  for (const KeyPress key : keys) codes.push_back(ToKeyCode(key));
  return codes;
}

// Out of transmit mode the cursor keys go from SS3 to CSI; st also sends its own
// strings for Insert, Delete and Home.
std::vector<TerminalDescription::KeyString> NormalModeStrings(
    const std::string& term, const std::vector<TerminalDescription::KeyString>& declared) {
  std::vector<TerminalDescription::KeyString> normal;
  for (TerminalDescription::KeyString key : declared) {
    const bool cursorKey = key.key == Scan(scan::kUp) || key.key == Scan(scan::kDown) ||
                           key.key == Scan(scan::kLeft) || key.key == Scan(scan::kRight) ||
                           key.key == Scan(scan::kHome) || key.key == Scan(scan::kEnd);
    // Only the three-byte form is changed: Esc O D becomes Esc [ D. A cursor key declared in
    // another form is taken to be the same in both modes.
    if (cursorKey && key.bytes.size() == 3 && key.bytes[1] == 'O') key.bytes[1] = '[';
    normal.push_back(key);
  }
  if (term == "st" || term.starts_with("st-")) {
    normal.push_back({"\x1b[4h", Scan(scan::kInsert)});
    normal.push_back({"\x1b[P", Scan(scan::kDelete)});
    normal.push_back({"\x1b[H", Scan(scan::kHome)});
  }
  return normal;
}

// GoogleTest allows only letters, digits and underscores in test names, so xterm-256color runs as
// xterm_256color.
std::string TestNameOf(const ::testing::TestParamInfo<const char*>& param) {
  std::string name = param.param;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

class TerminfoDatabase : public ::testing::TestWithParam<const char*> {};

// Works in two stages. First the parser's result is compared with what infocmp prints for the same
// terminal; then the strings are fed to decoders with and without them, in the forms of both
// keypad modes. A machine that lacks the entry or infocmp skips the test.
TEST_P(TerminfoDatabase, EveryDeclaredKeyDecodesInTransmitModeAndOutOfIt) {
  const std::string term = GetParam();
  const std::optional<TerminalDescription> description = LoadTerminalDescription(term, {});
  if (!description) GTEST_SKIP() << "no terminfo entry for " << term << " on this machine";
  const std::optional<Declared> declared = InfocmpSays(term);
  if (!declared) GTEST_SKIP() << "infocmp cannot read " << term << " here";

  // What we read is what the entry declares.
  std::vector<TerminalDescription::KeyString> expected;
  for (const CapabilityKey& capability : kCapabilityKeys) {
    const auto found = declared->strings.find(std::string(capability.name));
    if (found != declared->strings.end()) expected.push_back({found->second, capability.key});
  }
  // If reading infocmp's output went wrong and gave nothing, an equally empty result from the
  // parser would pass unnoticed.
  ASSERT_FALSE(expected.empty());
  // The two lists are built in different orders, so both are sorted by bytes and then by key code.
  // The code settles the order where two capabilities share one string.
  auto sorted = [](std::vector<TerminalDescription::KeyString> keys) {
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return std::pair(a.bytes, ToKeyCode(a.key)) < std::pair(b.bytes, ToKeyCode(b.key));
    });
    return keys;
  };
  EXPECT_EQ(sorted(description->keys), sorted(expected));
  const auto value = [&](const char* name) {
    const auto found = declared->strings.find(name);
    return found == declared->strings.end() ? std::string() : found->second;
  };
  EXPECT_EQ(description->keypadTransmit, value("smkx"));
  EXPECT_EQ(description->keypadLocal, value("rmkx"));
  const auto colours = declared->numbers.find("colors");
  // Base 0 lets std::stoi accept both 256 and 0x100. A terminal without the capability must give
  // -1, as the parser does.
  EXPECT_EQ(description->colours,
            colours == declared->numbers.end() ? -1 : std::stoi(colours->second, nullptr, 0));
  const bool declaresRgb = std::count(declared->flags.begin(), declared->flags.end(), "RGB") +
                               std::count(declared->flags.begin(), declared->flags.end(), "Tc") >
                           0;
  EXPECT_EQ(description->directColour, declaresRgb || description->colours >= (1 << 24));

  // This decoder never receives the entry's strings and serves as the measure for what the
  // built-in tables do alone.
  KeyDecoder builtIn;
  KeyDecoder described;
  for (const auto& key : description->keys) {
    // The Linux console's Esc Tab is Shift+Tab by its entry; any other string must be one
    // the decoder takes as a whole sequence.
    EXPECT_TRUE(described.AddKeyString(key.bytes, key.key) || key.bytes.starts_with("\x1b[["))
        << Printable(key.bytes);
  }
  // Runs only after all strings have been added, so it also catches a later string that changes
  // the meaning of an earlier one.
  for (const auto& key : description->keys) {
    SCOPED_TRACE("transmit mode: " + Printable(key.bytes));
    EXPECT_EQ(Decode(described, key.bytes), std::vector<KeyCode>{ToKeyCode(key.key)});
  }
  // With Esc before it (Alt where Meta sends Esc) a key reads as the built-in tables
  // read it: the entry changes which key, never whether Alt is held.
  for (const auto& key : description->keys) {
    SCOPED_TRACE("Alt: " + Printable(key.bytes));
    // Strings of two bytes are left out: they are Esc and one byte already, and the built-in
    // tables have a reading of their own for those.
    if (key.bytes.size() > 2) {
      EXPECT_EQ(Decode(described, "\x1b" + key.bytes), Decode(builtIn, "\x1b" + key.bytes));
    }
  }
  for (const auto& key : NormalModeStrings(term, description->keys)) {
    SCOPED_TRACE("normal mode: " + Printable(key.bytes));
    // Esc and one byte is Alt with that key to every other terminal.
    if (key.bytes.size() > 2) {
      EXPECT_EQ(Decode(builtIn, key.bytes), std::vector<KeyCode>{ToKeyCode(key.key)})
          << "by the built-in tables alone";
    }
    // Adding the strings of transmit mode must not spoil those of normal mode, since a terminal
    // may send either.
    EXPECT_EQ(Decode(described, key.bytes), std::vector<KeyCode>{ToKeyCode(key.key)})
        << "with the entry's strings added";
  }
}

// A wide choice costs nothing, because names unknown to the machine are skipped. What is really
// tested therefore depends on the terminfo packages installed.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoDatabase,
                         ::testing::Values("xterm", "xterm-256color", "xterm-direct",
                                           "rxvt-unicode", "rxvt-unicode-256color", "st",
                                           "st-256color", "screen", "screen-256color",
                                           "tmux-256color", "linux", "putty", "putty-256color",
                                           "konsole", "konsole-256color", "vte", "vte-256color",
                                           "gnome", "gnome-256color", "alacritty", "kitty",
                                           "xterm-kitty", "foot"),
                         TestNameOf);

// PuTTY sends TERM=xterm unless told otherwise; with either name its Ctrl+arrows, by
// default and in its xterm style, must reach the field editor as word moves.
class PuttyNames : public ::testing::TestWithParam<const char*> {};

TEST_P(PuttyNames, CtrlArrowsAreToldFromArrowsInTheModeTheHostRuns) {
  const std::string term = GetParam();
  const std::optional<TerminalDescription> description = LoadTerminalDescription(term, {});
  if (!description) GTEST_SKIP() << "no terminfo entry for " << term << " on this machine";
  const TerminalDescription running = WithNormalCursorKeys(*description);
  // Only the cursor key mode is switched, from ?1h to ?1l. The keypad part, Esc =, stays as the
  // entry declares it.
  EXPECT_EQ(Printable(running.keypadTransmit), Printable("\x1b[?1l\x1b="));
  KeyDecoder decoder;
  for (const auto& key : running.keys) decoder.AddKeyString(key.bytes, key.key);
  // In normal mode the plain arrows arrive as Esc [ and the letter, and PuTTY's Ctrl turns them
  // into Esc O. The last pair is the xterm style, which must come out as the same two keys.
  const std::pair<std::string_view, KeyCode> sent[] = {
      {"\x1b[D", key::kLeft},      {"\x1b[C", key::kRight},       {"\x1bOD", key::kCtrlLeft},
      {"\x1bOC", key::kCtrlRight}, {"\x1b[1;5D", key::kCtrlLeft}, {"\x1b[1;5C", key::kCtrlRight},
  };
  for (const auto& [bytes, code] : sent) {
    EXPECT_EQ(Decode(decoder, bytes), std::vector<KeyCode>{code}) << Printable(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PuttyNames,
                         ::testing::Values("xterm", "putty", "putty-256color"), TestNameOf);

}  // namespace
}  // namespace updater
