// What the DOS platform computes without the PC: the command tail, the failure class of
// each DOS error, names, keys, the cursor and text memory, handles and ticks.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bios_keys.h"
#include "bios_timer.h"
#include "bios_video.h"
#include "command_tail.h"
#include "device_info.h"
#include "dos_errors.h"
#include "dos_paths.h"
#include "failure.h"

namespace updater {
namespace {

std::vector<std::uint8_t> Tail(std::uint8_t length, const std::string& bytes) {
  std::vector<std::uint8_t> tail(kCommandTailSize, 0);
  tail[0] = length;
  for (std::size_t at = 0; at < bytes.size() && at + 1 < tail.size(); ++at) {
    tail[at + 1] = static_cast<std::uint8_t>(bytes[at]);
  }
  return tail;
}

TEST(DosCommandTail, TextEndsAtTheReturnOrTheLength) {
  struct Case {
    std::vector<std::uint8_t> tail;
    std::string text;
  };
  const Case cases[] = {
      {Tail(0, "\r"), ""},
      {Tail(10, " DIR FILE\r"), " DIR FILE"},
      // A length shorter than the text cuts it; a return before the length ends it.
      {Tail(4, " DIR FILE\r"), " DIR"},
      {Tail(20, " DIR\rJUNK"), " DIR"},
      // A length past the tail stops at the tail's end.
      {Tail(255, std::string(200, 'A')), std::string(kCommandTailSize - 1, 'A')},
      {{}, ""},
      {{5, 'a', 'b'}, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandTailText(c.tail), c.text) << c.text;
  }
}

TEST(DosCommandTail, SplitsOnBlanksAndTabsWithQuotesGrouping) {
  using Arguments = std::vector<std::string>;
  struct Case {
    std::string text;
    Arguments arguments;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {" C:\\CORVAN CORVAN.CFG", {"C:\\CORVAN", "CORVAN.CFG"}},
      {"\t-n\t.  THORN.CFG  ", {"-n", ".", "THORN.CFG"}},
      {"\"C:\\MY DIR\" F.CFG", {"C:\\MY DIR", "F.CFG"}},
      // Quotes group inside an argument and vanish; a pair alone is an empty argument.
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"\" X", {"", "X"}},
      {"X \"\"", {"X", ""}},
      // A backslash before a quote is a path's last separator, not an escape.
      {"\"C:\\DIR\\\" F", {"C:\\DIR\\", "F"}},
      // An unclosed quote runs to the end.
      {"\"open ended", {"open ended"}},
      {"--help", {"--help"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandTail(c.text), c.arguments) << c.text;
  }
}

TEST(DosErrors, EachCodeGivesTheMessageOfItsClass) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {2, kFileNotFound},      {18, kFileNotFound},     {3, kPathNotFound},
      {15, kPathNotFound},     {53, kPathNotFound},     {4, kTooManyFiles},
      {5, kPermissionDenied},  {19, kPermissionDenied}, {32, kPermissionDenied},
      {33, kPermissionDenied}, {8, kOutOfMemory},       {20, kDeviceUnavailable},
      {21, kDiskNotReady},     {23, kDiskMediaError},   {27, kDiskMediaError},
      {39, kDiskFull},         {82, kDiskFull},         {80, kAccessError},
      {1, kDeviceIoError},     {29, kDeviceIoError},    {31, kDeviceIoError},
      {0, kDeviceIoError},     {999, kDeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(DosErrorMessage(c.code), c.message) << c.code;
  }
  // The names the file system uses agree with the table.
  EXPECT_STREQ(DosErrorMessage(dos_error::kWriteProtected), kPermissionDenied);
  EXPECT_STREQ(DosErrorMessage(dos_error::kFileExists), kAccessError);
}

TEST(DosPaths, DirectoryTextIsDriveColonBackslashAndPath) {
  struct Case {
    int drive;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {2, "", "C:\\"},
      {2, "CORVAN", "C:\\CORVAN"},
      {0, "A\\B\\C", "A:\\A\\B\\C"},
      {3, "NET\\", "D:\\NET"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryText(c.drive, c.path), c.text) << c.path;
  }
}

TEST(DosPaths, LastComponentsWildcardsAndWhatACallTakes) {
  struct Case {
    std::string name;
    std::size_t lastStart;
  };
  const Case cases[] = {
      {"C:\\CORVAN\\F.CFG", 10}, {"C:F.CFG", 2}, {"F.CFG", 0},
      {"..\\T/F.CFG", 5},        {"C:\\", 3},    {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastDosComponentStart(c.name), c.lastStart) << c.name;
  }
  EXPECT_TRUE(HasDosWildcards("*.*"));
  EXPECT_TRUE(HasDosWildcards("F?.CFG"));
  EXPECT_FALSE(HasDosWildcards("F.CFG"));

  EXPECT_TRUE(FitsDosCall("C:\\F.CFG"));
  EXPECT_TRUE(FitsDosCall(std::string(kDosNameBuffer - 1, 'A')));
  EXPECT_FALSE(FitsDosCall(std::string(kDosNameBuffer, 'A')));
  EXPECT_FALSE(FitsDosCall(""));
  EXPECT_FALSE(FitsDosCall(std::string("F\0X", 3)));

  EXPECT_TRUE(IsDeviceTrueName("C:/CON"));
  EXPECT_FALSE(IsDeviceTrueName("C:\\CORVAN\\CON.TXT"));
  EXPECT_FALSE(IsDeviceTrueName("C:"));
}

TEST(DosPaths, RepeatedSeparatorsBecomeOneBeyondTheFirstCharacter) {
  struct Case {
    std::string name;
    std::string collapsed;
  };
  const Case cases[] = {
      {"C:\\\\UPDATE.DAT", "C:\\UPDATE.DAT"},  // the root joined with "\\UPDATE.DAT"
      {"C:\\CORVAN\\\\*.*", "C:\\CORVAN\\*.*"},
      {"..\\/T//F.CFG", "..\\T/F.CFG"},
      {"\\\\SERVER\\\\D\\F", "\\\\SERVER\\D\\F"},  // a network name keeps its two
      {"C:\\", "C:\\"},
      {"F.CFG", "F.CFG"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CollapseSeparators(c.name), c.collapsed) << c.name;
  }
}

// An 8.3 name DOS keeps as it is: a base of 1-8 and an extension of 0-3 characters that
// DOS allows in a name, upper case.
bool IsPlain83(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  const auto allowed = [](const std::string& part) {
    for (const char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~' || c == '_';
      if (!ok) return false;
    }
    return true;
  };
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 && allowed(base) &&
         allowed(extension);
}

TEST(DosPaths, TemporaryNamesAreEightThreeAndDiffer) {
  std::set<std::string> seen;
  for (const std::uint64_t seed : {0ull, 1ull, 0x1234ull, ~0ull}) {
    for (int n = 0; n < 50; ++n) {
      const std::string name = DosTemporaryName(seed);
      EXPECT_TRUE(IsPlain83(name)) << name;
      EXPECT_TRUE(name.starts_with("~CU") && name.ends_with(".TMP")) << name;
      seen.insert(name);
    }
  }
  // Five characters of 36 give millions of tags: 200 draws may repeat only by rare chance.
  EXPECT_GE(seen.size(), 198u);
  EXPECT_FALSE(IsPlain83("TOOLONGNAME.TMP"));
  EXPECT_FALSE(IsPlain83("a.tmp"));
  for (const std::string& name : seen) EXPECT_TRUE(IsDosTemporaryName(name)) << name;
}

TEST(DosPaths, OnlyTheTemporaryNamesMadeCountAsThem) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {"~CU0AZ9Q.TMP", true},  {"~CUZZZZZ.TMP", true},   {"~CU0az9q.TMP", false},
      {"~CUABCD.TMP", false},  {"~CUABCDEF.TMP", false}, {"~CUABCDE.TXT", false},
      {"~CUAB-DE.TMP", false}, {"XCUABCDE.TMP", false},  {"~CUABCDE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDosTemporaryName(c.name), c.temporary) << c.name;
  }
}

TEST(BiosKeys, WordsBecomeTheKeysOfThePcModel) {
  struct Case {
    std::uint16_t word;
    std::optional<KeyPress> key;
  };
  const Case cases[] = {
      {0x1E61, KeyPress::Character('a')},
      {0x1C0D, KeyPress::Character(13)},
      {0x011B, KeyPress::Character(27)},
      {0x0E08, KeyPress::Character(8)},
      {0x2E03, KeyPress::Character(3)},  // Ctrl+C is a character
      // The keypad's Enter and "/" from the enhanced functions are characters too.
      {0xE00D, KeyPress::Character(13)},
      {0xE02F, KeyPress::Character('/')},
      // Alt and the keypad give any character with no scan code, 0xE0 and 0xF0 included.
      {0x00E0, KeyPress::Character(0xE0)},
      {0x00F0, KeyPress::Character(0xF0)},
      {0x0082, KeyPress::Character(0x82)},
      // The keypad's keys and the separate cursor block's give the same extended key.
      {0x4700, KeyPress::Extended(scan::kHome)},
      {0x47E0, KeyPress::Extended(scan::kHome)},
      {0x4BE0, KeyPress::Extended(scan::kLeft)},
      {0x5300, KeyPress::Extended(scan::kDelete)},
      {0x53E0, KeyPress::Extended(scan::kDelete)},
      {0x73E0, KeyPress::Extended(scan::kCtrlLeft)},
      {0x7400, KeyPress::Extended(scan::kCtrlRight)},
      {0x8DE0, KeyPress::Extended(scan::kCtrlUp)},
      {0x3B00, KeyPress::Extended(scan::kF1)},
      {0x8500, KeyPress::Extended(scan::kF11)},
      {0x0F00, KeyPress::Extended(scan::kShiftTab)},
      // Keys only the enhanced functions report, marked 0xF0.
      {0x0EF0, KeyPress::Extended(scan::kAltBackspace)},
      {0xA5F0, KeyPress::Extended(scan::kAltTab)},
      // What Ctrl-Break leaves in the type-ahead is no key.
      {0x0000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromBiosWord(c.word), c.key) << std::hex << c.word;
  }
}

TEST(BiosKeys, TheEnhancedFunctionsAreUsedWhereTheKeyboardHasThem) {
  EXPECT_TRUE(HasEnhancedKeyboard(0x10));
  EXPECT_TRUE(HasEnhancedKeyboard(0x1F));
  EXPECT_FALSE(HasEnhancedKeyboard(0x00));
  EXPECT_FALSE(HasEnhancedKeyboard(0xEF));
}

ScreenState WithCursor(bool visible, int start, int end, int row = 1, int column = 1) {
  ScreenState screen;
  screen.cursorVisible = visible;
  screen.cursorShape = {start, end};
  screen.row = row;
  screen.column = column;
  return screen;
}

TEST(BiosVideo, TheAdapterDecidesTextMemoryAndMode) {
  EXPECT_TRUE(IsMonochromeAdapter(0xB4));
  EXPECT_FALSE(IsMonochromeAdapter(0xD4));
  EXPECT_FALSE(IsMonochromeAdapter(0x00));
  EXPECT_EQ(TextMemoryOf(IsMonochromeAdapter(0xB4)), kMonochromeTextMemory);
  EXPECT_EQ(TextMemoryOf(IsMonochromeAdapter(0xD4)), kColourTextMemory);
  EXPECT_EQ(TextModeFor(true), 7);
  EXPECT_EQ(TextModeFor(false), 3);

  struct Case {
    std::uint8_t mode;
    std::uint8_t columns;
    std::uint8_t rowsLess1;
    bool textScreen;
  };
  const Case cases[] = {
      {3, 80, 24, true},  {3, 80, 0, true},      {2, 80, 24, true},     {7, 80, 24, true},
      {7, 80, 0, true},   {3, 80, 49, false},    {3, 80, 42, false},    {1, 40, 24, false},
      {0, 40, 24, false}, {0x12, 80, 29, false}, {0x13, 40, 24, false}, {4, 40, 24, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Is80x25Text(c.mode, c.columns, c.rowsLess1), c.textScreen)
        << int{c.mode} << " " << int{c.columns} << " " << int{c.rowsLess1};
  }
}

TEST(BiosVideo, TheCursorTypeCarriesTheModelsScanLines) {
  struct Case {
    ScreenState screen;
    std::uint16_t type;
  };
  const Case cases[] = {
      {WithCursor(true, 7, 7), 0x0707},    // overwrite mode's start-up line, colour
      {WithCursor(true, 6, 7), 0x0607},    // two lines
      {WithCursor(true, 0, 7), 0x0007},    // the block of insert mode
      {WithCursor(true, 12, 12), 0x0C0C},  // monochrome's bottom line
      {WithCursor(true, 11, 12), 0x0B0C},
      {WithCursor(true, 0, 12), 0x000C},
      {WithCursor(true, 33, 31), 0x011F},  // lines are 0-31
      // Hidden: bit 5 of the start line, the shape kept beside it.
      {WithCursor(false, 7, 7), 0x2707},
      {WithCursor(false, 0, 12), 0x200C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorTypeFor(c.screen), c.type)
        << c.screen.cursorVisible << " " << c.screen.cursorShape.start << "-"
        << c.screen.cursorShape.end;
  }
}

TEST(BiosVideo, CursorCellsFollowTheTextPosition) {
  struct Case {
    int row;
    int column;
    BiosCell shown;
    BiosCell afterExit;
  };
  const Case cases[] = {
      {1, 1, {0, 0}, {0, 0}},
      {3, 1, {2, 0}, {2, 0}},  // after the two closing lines
      {12, 40, {11, 39}, {11, 39}},
      {10, 81, {9, 79}, {10, 0}},  // past the end of a row: DOS goes on below it
      {25, 80, {24, 79}, {24, 79}},
      {25, 81, {24, 79}, {24, 79}},  // nothing below the last row
  };
  for (const Case& c : cases) {
    const ScreenState screen = WithCursor(true, 7, 7, c.row, c.column);
    EXPECT_EQ(CursorCellOf(screen), c.shown) << c.row << "," << c.column;
    EXPECT_EQ(ExitCursorCell(screen), c.afterExit) << c.row << "," << c.column;
  }
}

TEST(BiosVideo, TextMemoryHoldsCharacterThenAttributeRowByRow) {
  ScreenState screen;
  screen.At(1, 1) = {'A', 0x1F};
  screen.At(1, 80) = {'B', 0x07};
  screen.At(2, 1) = {0xB0, 0x70};
  screen.At(25, 80) = {'Z', 0x4E};
  TextMemoryImage image{};
  FillTextMemoryImage(screen, image);
  const std::pair<std::size_t, std::pair<std::uint8_t, std::uint8_t>> cells[] = {
      {0, {'A', 0x1F}},
      {79 * 2, {'B', 0x07}},
      {160, {0xB0, 0x70}},
      {kTextMemoryBytes - 2, {'Z', 0x4E}},
      {2, {' ', kStartAttribute}},
  };
  for (const auto& [offset, cell] : cells) {
    EXPECT_EQ(image[offset], cell.first) << offset;
    EXPECT_EQ(image[offset + 1], cell.second) << offset;
  }
}

TEST(DosDeviceInfo, OnlyTheConsoleDeviceCountsAsNotRedirected) {
  struct Case {
    std::uint16_t info;
    bool device;
    bool consoleInput;
    bool consoleOutput;
  };
  const Case cases[] = {
      {0x80D3, true, true, true},   // CON as DOS describes it
      {0x80D1, true, true, false},  // a device that is only the keyboard
      {0x80D2, true, false, true},   {0x8084, true, false, false},  // NUL
      {0x80C0, true, false, false},                                 // a printer or serial port
      {0x0002, false, false, false},  // a file on drive C: (low bits are the drive)
      {0x0043, false, false, false},  // a written file on drive D:
      {0x0001, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDevice(c.info), c.device) << std::hex << c.info;
    EXPECT_EQ(IsConsoleInput(c.info), c.consoleInput) << std::hex << c.info;
    EXPECT_EQ(IsConsoleOutput(c.info), c.consoleOutput) << std::hex << c.info;
  }
}

TEST(BiosTimer, PausesCoverWholeTicksAcrossMidnight) {
  struct Pause {
    int milliseconds;
    std::uint32_t ticks;
  };
  // A tick lasts 54.9 ms.
  const Pause pauses[] = {{0, 0},   {-5, 0},   {1, 1},     {54, 1},      {55, 2},
                          {110, 3}, {500, 10}, {1000, 19}, {60000, 1093}};
  for (const Pause& p : pauses) {
    EXPECT_EQ(TicksCovering(p.milliseconds), p.ticks) << p.milliseconds;
  }
  struct Span {
    std::uint32_t start;
    std::uint32_t now;
    std::uint32_t ticks;
  };
  const Span spans[] = {
      {100, 100, 0}, {100, 118, 18}, {kTicksPerDay - 5, 3, 8}, {kTicksPerDay - 1, 0, 1}};
  for (const Span& s : spans) {
    EXPECT_EQ(TicksBetween(s.start, s.now), s.ticks) << s.start << "->" << s.now;
  }
}

}  // namespace
}  // namespace updater
