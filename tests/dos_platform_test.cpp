// The DOS platform on a PC faked in memory (fake_dos_machine.h): the file system with
// its new files, the console host on text memory and the BIOS, and what a break does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bios_timer.h"
#include "command_line.h"
#include "dos_calls.h"
#include "dos_console_host.h"
#include "dos_file_system.h"
#include "failure.h"
#include "fake_dos_machine.h"
#include "program_samples.h"
#include "run_program.h"

namespace updater {
namespace {

using testing::Dos;
using testing::FakeExit;
using testing::OpenHandles;

// Gives each test a freshly reset fake machine with the same small disk. The machine is shared
// state reached through Dos(), so tests set faults and keys on it directly and read the results
// back from it.
class DosPlatform : public ::testing::Test {
 protected:
  DosPlatform() {
    testing::ResetDos();
    // Keeps a simulated break from ending the test process itself; the tests that want the run to
    // end do so in a child process.
    SetBreaksEndRun(false);
    Dos().directories.insert("C:\\T");
    Dos().directories.insert("C:\\T\\SUB");
    Dos().directories.insert("C:\\EMPTY");
    Dos().files["C:\\UPDATE.DAT"] = {"map"};
    Dos().files["C:\\T\\A.CFG"] = {"line one\r\nline two\r\n"};
    // The second value is the DOS attribute byte: 0x20 is the archive bit, joined here by 1 for
    // read-only and below by 2 for hidden or 4 for system.
    Dos().files["C:\\T\\R.CFG"] = {"read only", 0x21};
    Dos().files["C:\\T\\H.CFG"] = {"hidden", 0x22};
    Dos().files["C:\\T\\S.SYS"] = {"system", 0x24};
  }

  // Reads until a call returns zero bytes, which marks the end. The tiny buffer forces many calls
  // that cut across lines, so a file of 70003 bytes needs at least 10001 of them.
  static std::string ReadAll(InputFile& input) {
    std::string text;
    char buffer[7];
    while (const std::size_t count = input.Read(buffer, sizeof buffer)) text.append(buffer, count);
    return text;
  }

  // Turns a Failure into its message so that a table can compare it as text. When nothing is
  // thrown the result is "no failure", which makes a missing error readable in the report.
  // Exceptions of other types pass through to the test framework.
  static std::string FailureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.message();
    }
    return "no failure";
  }
};

// The root is the one directory whose text ends in a backslash.
TEST_F(DosPlatform, TheCurrentDirectoryIsDriveAndPath) {
  for (const char* directory : {"C:\\", "C:\\T", "C:\\T\\SUB"}) {
    Dos().currentDirectory = directory;
    EXPECT_EQ(DosFileSystem().CurrentDirectory(), directory);
  }
}

// Ordinary means neither hidden, system, directory nor device; read-only files still count. "S*.*"
// covers both the directory SUB and the system file S.SYS, and so finds nothing.
TEST_F(DosPlatform, SearchesFindOrdinaryFilesOnly) {
  struct Case {
    const char* pattern;
    bool found;
  };
  const Case cases[] = {
      {"C:\\T\\*.*", true},
      {"C:\\T\\A.CFG", true},
      {"c:/t/a.cfg", true},
      {"C:\\T\\R.CFG", true},
      {"C:\\T\\?.CFG", true},
      {"C:\\T\\H.CFG", false},
      {"C:\\T\\S*.*", false},
      {"C:\\T\\SUB", false},
      {"C:\\T\\CON", false},
      {"C:\\T\\", false},
      {"C:\\NONE\\*.*", false},
      {"C:\\EMPTY\\*.*", false},
      {"C:\\\\UPDATE.DAT", true},  // the root joined with "\UPDATE.DAT"
      {"", false},
  };
  // A redirector that lists everything is judged by the attributes it reports.
  for (const bool listsEverything : {false, true}) {
    // The whole table runs twice: once with searches filtered by the fake DOS and once with
    // everything listed, where the file system has to reject entries by their attributes itself.
    Dos().listsEverything = listsEverything;
    DosFileSystem files;
    for (const Case& c : cases) {
      EXPECT_EQ(files.HasOrdinaryFile(c.pattern), c.found) << c.pattern << " " << listsEverything;
    }
    EXPECT_TRUE(files.HoldsOrdinaryFile("C:\\T"));
    EXPECT_TRUE(files.HoldsOrdinaryFile("C:\\"));
    EXPECT_FALSE(files.HoldsOrdinaryFile("C:\\EMPTY"));
    EXPECT_FALSE(files.HoldsOrdinaryFile("C:\\T\\SUB"));
  }
  // A command line's name is never a pattern; the directory check still searches.
  DosFileSystem host(NameStyle::kHost);
  EXPECT_FALSE(host.HasOrdinaryFile("C:\\T\\*.*"));
  EXPECT_TRUE(host.HasOrdinaryFile("C:\\T\\A.CFG"));
  EXPECT_TRUE(host.HoldsOrdinaryFile("C:\\T"));
}

TEST_F(DosPlatform, InputsReadWholeAndKnowTheirLength) {
  // More than 65535 bytes, so neither the length nor the reading position fits in 16 bits.
  Dos().files["C:\\T\\BIG.CFG"] = {std::string(70000, 'x') + "end"};
  DosFileSystem files;
  {
    const std::unique_ptr<InputFile> input = files.OpenInput("C:\\T\\A.CFG");
    char start[4] = {};
    ASSERT_EQ(input->Read(start, 4), 4u);
    // A.CFG is two lines of 10 bytes each with their line ends. Four bytes have been read, yet the
    // length is still the full 20, and the 16 bytes left must follow unchanged.
    EXPECT_EQ(input->Length(), 20u);
    // The length is taken without moving where reading stands.
    EXPECT_EQ(ReadAll(*input), " one\r\nline two\r\n");
  }
  // The input closes its handle when it goes out of scope at the end of the block above.
  EXPECT_EQ(OpenHandles(), 0u);
  const std::unique_ptr<InputFile> big = files.OpenInput("..\\T\\..\\T\\big.cfg");
  EXPECT_EQ(big->Length(), 70003u);
  EXPECT_EQ(ReadAll(*big), Dos().files["C:\\T\\BIG.CFG"].bytes);
}

TEST_F(DosPlatform, InputsThatCannotBeReadFailWithTheirClass) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"C:\\T\\NONE.CFG", kFileNotFound}, {"C:\\NO\\A.CFG", kPathNotFound},
      {"C:\\T\\SUB", kAccessError},       {"C:\\T\\CON", kAccessError},
      {"C:\\T\\*.CFG", kBadFileName},     {"", kBadFileName},
  };
  DosFileSystem files;
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { files.OpenInput(c.name); }), c.message) << c.name;
    EXPECT_EQ(OpenHandles(), 0u) << c.name;
    // A critical error that came during a call of someone else's is not this one's.
    testing::LeaveCriticalError(21);
    // 21 is the code for a drive that is not ready, so if the leftover error were taken for this
    // call's own, the message would be kDiskNotReady instead of the expected one.
    EXPECT_EQ(FailureOf([&] { files.OpenInput(c.name); }), c.message) << c.name;
  }
}

TEST_F(DosPlatform, ANewFileAppearsWholeAtCommitAndLeavesNothingBehind) {
  for (const bool replaces : {false, true}) {
    SCOPED_TRACE(replaces);
    // The old content is longer than the new on purpose: if the file were overwritten in place,
    // the tail of the old text would remain and the comparison after the commit would fail.
    if (replaces) Dos().files["C:\\T\\NEW.CFG"] = {"the old new file, longer than the new one"};
    DosFileSystem files;
    const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
    output->Write("new\r\n", 5);
    // DOS takes a write of zero bytes as an order to set the file's size at the current position,
    // so an empty write is a case of its own. Here it must leave the text unchanged.
    output->Write("", 0);
    output->Write("more\r\n", 6);
    // Until the commit the name keeps what it had, and the bytes wait aside.
    EXPECT_EQ(Dos().files.count("C:\\T\\NEW.CFG"), replaces ? 1u : 0u);
    // Exactly one temporary file holds the bytes while the output is open; the commit then has to
    // turn it into the named file and close its handle.
    ASSERT_EQ(Dos().Leftovers().size(), 1u);
    output->Commit();
    EXPECT_EQ(Dos().files["C:\\T\\NEW.CFG"].bytes, "new\r\nmore\r\n");
    EXPECT_TRUE(Dos().Leftovers().empty());
    EXPECT_EQ(OpenHandles(), 0u);
  }
}

// Leftovers of a run a reset ended go when the next new file is made beside them;
// nothing else does, whatever it is called.
TEST_F(DosPlatform, LeftoversOfARunEndedByAResetGo) {
  Dos().files["C:\\T\\~CU0AZ9Q.TMP"] = {"dead run"};
  Dos().files["C:\\T\\~CUABCD.TMP"] = {"not ours: four letters"};
  Dos().files["C:\\T\\~CUABCDE.TXT"] = {"not ours: another extension"};
  // Has the form of a temporary name, with five characters after "~CU", but its read-only
  // attribute protects it.
  Dos().files["C:\\T\\~CUR0000.TMP"] = {"read-only", 0x21};
  Dos().files["C:\\SUB\\~CU11111.TMP"] = {"another directory"};
  Dos().directories.insert("C:\\SUB");
  DosFileSystem files;
  const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
  // Checked while the new output is still uncommitted, which shows that the clearing happens in
  // OpenOutput and not in Commit.
  EXPECT_EQ(Dos().files.count("C:\\T\\~CU0AZ9Q.TMP"), 0u);
  for (const char* kept : {"C:\\T\\~CUABCD.TMP", "C:\\T\\~CUABCDE.TXT", "C:\\T\\~CUR0000.TMP",
                           "C:\\SUB\\~CU11111.TMP"}) {
    EXPECT_EQ(Dos().files.count(kept), 1u) << kept;
  }
}

TEST_F(DosPlatform, ANewFileNotCommittedLeavesTheOldOneAsItWas) {
  Dos().files["C:\\T\\NEW.CFG"] = {"old"};
  {
    DosFileSystem files;
    const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
    // The output is destroyed at the end of this block without a commit, so its destructor has to
    // close the handle and remove the temporary file.
    output->Write("half", 4);
  }
  EXPECT_EQ(Dos().files["C:\\T\\NEW.CFG"].bytes, "old");
  EXPECT_TRUE(Dos().Leftovers().empty());
  EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(DosPlatform, AFailedWriteLeavesTheOldNewFileAndNoLeftover) {
  struct Case {
    long long freeBytes;
    int critical;
    bool commits;
    const char* message;
  };
  // A value of -1 switches that fault off. In the first row 10 free bytes meet a write of 20, so
  // the disk fills partway; the other rows raise a DOS critical error by its code during the
  // write.
  const Case cases[] = {
      {10, -1, true, kDiskFull},
      {-1, 19, true, kPermissionDenied},  // write-protected
      {-1, 21, true, kDiskNotReady},
      {-1, 29, true, kDeviceIoError},  // write fault
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::ResetDos();
    Dos().directories.insert("C:\\T");
    Dos().files["C:\\T\\NEW.CFG"] = {"old"};
    DosFileSystem files;
    std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
    // The faults are set only after the output has been opened, so creating the temporary file
    // succeeds and the write is what fails.
    Dos().freeBytes = c.freeBytes;
    Dos().criticalOnWrite = c.critical;
    EXPECT_EQ(FailureOf([&] { output->Write("twenty bytes of text", 20); }), c.message);
    // Broken once, it stays so: nothing tells which bytes reached the disk.
    EXPECT_EQ(FailureOf([&] { output->Commit(); }), kAccessError);
    Dos().criticalOnWrite = -1;
    // Destroys the output before the checks below, because removing the temporary file and closing
    // the handle are its destructor's work.
    output.reset();
    EXPECT_EQ(Dos().files["C:\\T\\NEW.CFG"].bytes, "old");
    EXPECT_TRUE(Dos().Leftovers().empty());
    EXPECT_EQ(OpenHandles(), 0u);
  }
}

TEST_F(DosPlatform, NewFilesThatMayNotBeMadeAreRefusedBeforeAnythingIsCreated) {
  Dos().currentDirectory = "C:\\T";
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"C:\\T\\R.CFG", kAccessError},  // read-only
      {"C:\\T\\SUB", kAccessError},    // a directory
      {"C:\\T\\NUL", kAccessError},    // a device
      {"C:\\T\\*.NEW", kBadFileName},
      {"C:\\NONE\\NEW.CFG", kPathNotFound},
      // The input still open, by any name that reaches it.
      {"C:\\T\\A.CFG", kFileAlreadyOpen},
      {"a.cfg", kFileAlreadyOpen},
      {"C:/T/SUB/../a.CFG", kFileAlreadyOpen},
  };
  // A copy of the disk from before the attempts; the file count must be the same after all the
  // refusals.
  const auto before = Dos().files;
  DosFileSystem files;
  const std::unique_ptr<InputFile> input = files.OpenInput("C:\\T\\A.CFG");
  for (const Case& c : cases) {
    // The open input is passed along so that OpenOutput can tell whether the new name leads to the
    // same file. Spelling must not matter: lower case, forward slashes, a relative name and a
    // detour through ".." all lead to A.CFG.
    EXPECT_EQ(FailureOf([&] { files.OpenOutput(c.name, input.get()); }), c.message) << c.name;
  }
  EXPECT_EQ(Dos().files.size(), before.size());
  EXPECT_TRUE(Dos().Leftovers().empty());
  // Once closed, the input may be replaced.
  const std::unique_ptr<InputFile> other = files.OpenInput("C:\\UPDATE.DAT");
  // The returned output is destroyed at once, uncommitted. What counts is that an open input with
  // a different name does not stop the opening.
  files.OpenOutput("C:\\T\\X.CFG", other.get());
  const std::unique_ptr<InputFile> closed = files.OpenInput("C:\\T\\A.CFG");
  // The short name resolves against the current directory C:\T and so meets the input that is open
  // there.
  EXPECT_EQ(FailureOf([&] { files.OpenOutput("A.CFG", closed.get()); }), kFileAlreadyOpen);
}

// The call that flushes one handle to disk is absent from older DOS, so a commit may not depend on
// it: the byte written must still arrive under the final name.
TEST_F(DosPlatform, ADosWithoutCommitStillCompletesTheNewFile) {
  Dos().hasCommit = false;
  DosFileSystem files;
  const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
  output->Write("x", 1);
  output->Commit();
  EXPECT_EQ(Dos().files["C:\\T\\NEW.CFG"].bytes, "x");
}

TEST_F(DosPlatform, BreaksAreForgottenUntilTheyEndTheRun) {
  // The predicate sees each interrupt number with its AX value and picks the moment of the break.
  // Interrupt 0x21 with 0x40 in the high byte of AX is the DOS write call.
  Dos().breakDuring = [](std::uint8_t number, std::uint16_t ax) {
    return number == 0x21 && (ax >> 8) == 0x40;
  };
  DosFileSystem files;
  const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
  output->Write("x", 1);
  output->Commit();
  EXPECT_EQ(Dos().files["C:\\T\\NEW.CFG"].bytes, "x");
}

// Run in a child process, which the break ends; its exit status tells what it left.
void BreakMidWrite() {
  Dos().files["C:\\T\\NEW.CFG"] = {"old"};
  // Runs when the faked program ends, and passes the exit status on only if the old file is intact
  // and no temporary file remains; otherwise the child reports 1. std::_Exit skips destructors, so
  // they cannot tidy up and hide what the break handling left undone.
  Dos().onExit = [](int status) {
    const bool clean = Dos().Leftovers().empty() && Dos().files["C:\\T\\NEW.CFG"].bytes == "old";
    std::_Exit(clean ? status : 1);
  };
  Dos().breakDuring = [](std::uint8_t number, std::uint16_t ax) {
    return number == 0x21 && (ax >> 8) == 0x40;
  };
  SetBreaksEndRun(true);
  DosFileSystem files;
  const std::unique_ptr<OutputFile> output = files.OpenOutput("C:\\T\\NEW.CFG", nullptr);
  output->Write("x", 1);
  // Reached only if the break did not end the run; status 2 then fails the test.
  std::_Exit(2);
}

TEST_F(DosPlatform, ABreakMidWriteRemovesTheUnfinishedFileAndEnds) {
  // In this style the child runs the test program afresh up to the death test, so the fixture sets
  // up its own fake machine there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BreakMidWrite(), ::testing::ExitedWithCode(kExitBreak), "");
}

ScreenState Screen(char fill, std::uint8_t attribute) {
  ScreenState screen;
  for (Cell& cell : screen.cells) cell = {static_cast<std::uint8_t>(fill), attribute};
  return screen;
}

// Compares every cell with the two bytes it occupies, character first and attribute second,
// counted from the linear address of the adapter's text memory.
bool TextMemoryShows(std::uint32_t base, const ScreenState& screen) {
  for (std::size_t at = 0; at < screen.cells.size(); ++at) {
    if (Dos().memory[base + at * 2] != screen.cells[at].character ||
        Dos().memory[base + at * 2 + 1] != screen.cells[at].attribute) {
      return false;
    }
  }
  return true;
}

TEST_F(DosPlatform, TheScreenGoesToTheAdaptersTextMemory) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t crtPortLow;
    std::uint32_t textMemory;
    bool monochrome;
  };
  // The byte at 0x463 is the low half of the display controller's port in the BIOS data area: 0xD4
  // means colour with text at 0xB8000, 0xB4 monochrome with text at 0xB0000.
  const Case cases[] = {{3, 0xD4, 0xB8000, false}, {7, 0xB4, 0xB0000, true}};
  for (const Case& c : cases) {
    testing::ResetDos();
    Dos().mode = c.mode;
    Dos().memory[0x463] = c.crtPortLow;
    DosConsoleHost host;
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.MonochromeDisplay(), c.monochrome);
    ScreenState screen = Screen('a', 0x1F);
    host.Present(screen, Urgency::kNow);
    EXPECT_TRUE(TextMemoryShows(c.textMemory, screen));
    // Rows changed later reach it too, and the others stay right.
    screen.At(1, 1) = {'b', 0x70};
    screen.At(25, 80) = {'c', 0x07};
    host.Present(screen, Urgency::kNow);
    EXPECT_TRUE(TextMemoryShows(c.textMemory, screen));
    // Both machines start in an 80x25 text mode, so the host has no reason to set one.
    EXPECT_TRUE(Dos().modesSet.empty());
  }
}

TEST_F(DosPlatform, TheCursorFollowsTheModelAndGoesBackAsFound) {
  // A cursor type has the start line in its high byte and the end line in its low byte. This
  // unusual value cannot be confused with one the host sets itself, so finding it again at the end
  // proves that it was restored.
  Dos().cursorType = 0x0D0E;
  {
    DosConsoleHost host;
    ASSERT_TRUE(host.Start());
    ScreenState screen = Screen(' ', 0x07);
    host.Present(screen, Urgency::kNow);
    EXPECT_EQ(Dos().cursorType, 0x2707);  // hidden, shape 7-7 kept
    screen.cursorVisible = true;
    screen.cursorShape = {6, 7};
    screen.row = 14;
    screen.column = 12;
    host.Present(screen, Urgency::kNow);
    EXPECT_EQ(Dos().cursorType, 0x0607);
    // Row and column go into the two bytes counted from zero: row 14 gives 0x0D and column 12
    // gives 0x0B.
    EXPECT_EQ(Dos().cursorCell, 0x0D0B);
    // The closing lines: hidden cursor, the text position after them.
    screen.cursorVisible = false;
    screen.row = 3;
    screen.column = 1;
    host.KeepAfterExit({"one", "two"});
    host.Present(screen, Urgency::kWhenDue);  // drawn at once from here on
    EXPECT_EQ(Dos().cursorType, 0x2607);
    EXPECT_EQ(Dos().cursorCell, 0x0200);  // a hidden cursor follows the text too
  }
  EXPECT_EQ(Dos().cursorType, 0x0D0E);
  // The shape goes back to what was found, but the position does not: it stays after the closing
  // lines, at row 3, column 1, so that DOS goes on below them.
  EXPECT_EQ(Dos().cursorCell, 0x0200);
  // A host that never drew leaves the cursor where it found it.
  Dos().cursorCell = 0x0A05;
  {
    DosConsoleHost host;
    ASSERT_TRUE(host.Start());
  }
  EXPECT_EQ(Dos().cursorCell, 0x0A05);
  EXPECT_EQ(Dos().cursorType, 0x0D0E);
}

TEST_F(DosPlatform, AnotherModeIsSwitchedTo80x25AndBack) {
  struct Case {
    std::uint8_t found;
    std::uint8_t crtPortLow;
    std::uint8_t text;
  };
  // Both rows start in the same graphics mode, so only the controller port can decide between text
  // mode 3 for colour and 7 for monochrome.
  const Case cases[] = {{0x13, 0xD4, 3}, {0x13, 0xB4, 7}};
  for (const Case& c : cases) {
    testing::ResetDos();
    Dos().mode = c.found;
    Dos().memory[0x463] = c.crtPortLow;
    {
      DosConsoleHost host;
      ASSERT_TRUE(host.Start());
      EXPECT_EQ(Dos().mode, c.text);
    }
    // The order matters: the text mode is set by Start, and the mode found is set again when the
    // host is destroyed.
    EXPECT_EQ(Dos().modesSet, (std::vector<std::uint8_t>{c.text, c.found}));
  }
  // A page other than 0 is left for page 0, and shown again after.
  testing::ResetDos();
  Dos().page = 1;
  {
    DosConsoleHost host;
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(Dos().page, 0);
    // One host at a time.
    DosConsoleHost second;
    // The refused host is destroyed before the first one, and page 1 must still be back once both
    // are gone.
    EXPECT_FALSE(second.Start());
  }
  EXPECT_EQ(Dos().page, 1);
}

TEST_F(DosPlatform, KeysComeFromTheBiosAsTheModelsKeys) {
  // Bit 0x10 of the byte at 0x496 tells the BIOS has an enhanced keyboard. The same keys must come
  // out with either set of BIOS functions.
  for (const std::uint8_t keyboard : {0x10, 0x00}) {
    testing::ResetDos();
    Dos().memory[0x496] = keyboard;
    // The words are "a", the empty word of Ctrl-Break, Home from the cursor block, Home from the
    // keypad, and Esc. The last is never read, so that DiscardPendingKeys has something to remove.
    Dos().keys = {0x1E61, 0x0000, 0x47E0, 0x4700, 0x011B};
    DosConsoleHost host;
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.NextKey(KeyWait::kPoll), KeyPress::Character('a'));
    // Ctrl-Break's empty word is passed over.
    EXPECT_EQ(host.NextKey(KeyWait::kPoll), KeyPress::Extended(scan::kHome));
    EXPECT_EQ(host.NextKey(KeyWait::kBlock), KeyPress::Extended(scan::kHome));
    host.DiscardPendingKeys();
    EXPECT_TRUE(Dos().keys.empty());
    EXPECT_EQ(host.NextKey(KeyWait::kPoll), std::nullopt);
  }
}

TEST_F(DosPlatform, AWaitForAKeyShowsTheScreenOwed) {
  DosConsoleHost host;
  ASSERT_TRUE(host.Start());
  const ScreenState first = Screen('1', 0x07);
  host.Present(first, Urgency::kNow);
  const ScreenState second = Screen('2', 0x1F);
  // Presents that are not urgent may be put off, so the second screen can still be owed when the
  // loop ends. The wait for a key must draw it first, or the user would be answering an outdated
  // screen.
  for (int n = 0; n < 3; ++n) host.Present(second, Urgency::kWhenDue);
  Dos().keys = {0x1C0D};
  host.NextKey(KeyWait::kBlock);
  EXPECT_TRUE(TextMemoryShows(0xB8000, second));
}

TEST_F(DosPlatform, BellPauseAndWhetherAnyoneCanAnswer) {
  DosConsoleHost host;
  ASSERT_TRUE(host.Start());
  host.Bell();
  EXPECT_EQ(Dos().bells, 1);
  EXPECT_FALSE(host.NobodyCanAnswerKeys());
  Dos().inputRedirected = true;
  EXPECT_TRUE(host.NobodyCanAnswerKeys());

  host.Pause(500);
  // The BIOS wait counts in microseconds, so 500 ms becomes 500000.
  EXPECT_EQ(Dos().waits, std::vector<std::uint32_t>{500000});
  // Without the AT BIOS's wait, the ticks are watched while DOS is told the program idles.
  Dos().hasWait = false;
  host.Pause(500);
  // A tick lasts about 54.9 ms, so 500 ms needs 10 ticks, with one idle call for each.
  EXPECT_EQ(Dos().idleCalls, static_cast<int>(TicksCovering(500)));
}

// Runs in a child process. Status 1 means the mode or cursor was not given back, 2 that the break
// was ignored and 3 that the host did not start. Unlike BreakMidWrite, nothing here asks for
// breaks to end the run, so the console host has to bring that about itself.
void BreakWhileWaitingForAKey() {
  Dos().mode = 0x13;
  Dos().cursorType = 0x0D0E;
  Dos().onExit = [](int status) {
    std::_Exit(Dos().mode == 0x13 && Dos().cursorType == 0x0D0E ? status : 1);
  };
  Dos().breakDuring = [](std::uint8_t number, std::uint16_t) { return number == 0x16; };
  // The break leaves an empty word, which is no key. The "a" after it lets the wait return if the
  // break is ignored, so the child reaches status 2 instead of hanging.
  Dos().keys = {0x0000, 0x1E61};
  DosConsoleHost host;
  if (!host.Start()) std::_Exit(3);
  host.NextKey(KeyWait::kBlock);
  std::_Exit(2);
}

TEST_F(DosPlatform, ABreakInTheScreensGivesTheScreenBackAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BreakWhileWaitingForAKey(), ::testing::ExitedWithCode(kExitBreak), "");
}

// The command tail DOS left in the program segment prefix.
void SetCommandTail(const std::string& text) {
  // The fake program's prefix starts at linear address 0x10000, and its command tail at offset
  // 0x80: a length byte, the text, then a return that the length does not count.
  const std::uint32_t tail = 0x10000 + 0x80;
  Dos().memory[tail] = static_cast<std::uint8_t>(text.size());
  std::memcpy(&Dos().memory[tail + 1], text.data(), text.size());
  Dos().memory[tail + 1 + text.size()] = '\r';
}

struct Streams {
  std::string out;
  std::string error;
};

// Runs the whole program with its output captured. Zero arguments and a null argv are passed, so
// the words can come only from the command tail. The captures end before returning, which lets the
// caller's own failure messages reach the real output.
int RunFromTail(const UpdaterProfile& profile, const std::string& tail, Streams& streams) {
  SetCommandTail(tail);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunProgram(profile, 0, nullptr);
  streams.out = ::testing::internal::GetCapturedStdout();
  streams.error = ::testing::internal::GetCapturedStderr();
  return status;
}

TEST_F(DosPlatform, ABatchRunFromTheCommandTailWritesTheNewFile) {
  for (const testing::ProgramSample& sample : testing::ProgramSamples()) {
    SCOPED_TRACE(sample.name);
    testing::ResetDos();
    Dos().directories.insert("C:\\WORK");
    Dos().directories.insert("C:\\WORK\\MY DIR");
    Dos().currentDirectory = "C:\\WORK";
    Dos().files["C:\\WORK\\UPDATE.DAT"] = {sample.map};
    // Canonical gives the name as the fake disk keys it, so the sample's input is found whatever
    // spelling the program uses for it.
    Dos().files[Dos().Canonical("C:\\WORK\\MY DIR\\" + std::string(sample.inputName))] = {
        sample.input};
    Streams out;
    // Quotes group the blank into the directory's name.
    EXPECT_EQ(RunFromTail(*sample.profile, std::string(" \"MY DIR\"\t") + sample.inputName, out),
              0);
    const std::string written =
        Dos().Canonical("C:\\WORK\\MY DIR\\" + std::string(sample.outputName));
    // A successful batch run is judged by the file's exact bytes, the absence of temporary files
    // and open handles, an output name mentioned on standard output and an empty error stream.
    EXPECT_EQ(Dos().files[written].bytes, sample.expected);
    EXPECT_TRUE(Dos().Leftovers().empty());
    EXPECT_EQ(OpenHandles(), 0u);
    EXPECT_NE(out.out.find(sample.outputName), std::string::npos) << out.out;
    EXPECT_EQ(out.error, "");
  }
}

TEST_F(DosPlatform, TheCommandTailIsTheCommandLine) {
  const testing::ProgramSample sample = testing::ProgramSamples().front();
  Streams out;
  EXPECT_EQ(RunFromTail(*sample.profile, " --version", out), 0);
  EXPECT_EQ(out.out, VersionText(*sample.profile));
  // Three plain words are more than the command line takes, so the run ends with the misuse
  // status.
  EXPECT_EQ(RunFromTail(*sample.profile, " A B C", out), kExitMisuse);
  // The same words as arguments of their own give the same complaint.
  const std::string_view words[] = {"A", "B", "C"};
  EXPECT_EQ(out.error, MisuseText(*sample.profile, ParseCommandLine(words).problem));
}

// The missing map's notice, a key, and the closing lines left on screen for DOS to
// go on below.
TEST_F(DosPlatform, TheScreensEndWithTheClosingLinesAndTheCursorBelowThem) {
  const testing::ProgramSample sample = testing::ProgramSamples().front();
  Dos().files.erase("C:\\UPDATE.DAT");
  Dos().cursorType = 0x0D0E;
  // Three Enter keys are queued so that the screens get their answers without anyone at the
  // keyboard.
  Dos().keys = {0x1C0D, 0x1C0D, 0x1C0D};
  Streams out;
  EXPECT_EQ(RunFromTail(*sample.profile, "", out), 0);
  const std::string title(sample.profile->exitTitle);
  const std::string notice(sample.profile->exitNotice);
  std::string row22;
  std::string row23;
  for (std::size_t column = 0; column < 80; ++column) {
    // A row is 160 bytes, so row 22 starts at 21 * 160. Stepping by two picks the characters and
    // skips the attributes.
    row22 += static_cast<char>(Dos().memory[0xB8000 + 21 * 160 + column * 2]);
    row23 += static_cast<char>(Dos().memory[0xB8000 + 22 * 160 + column * 2]);
  }
  EXPECT_EQ(row22.substr(0, title.size()), title);
  EXPECT_EQ(row23.substr(0, notice.size()), notice);
  // 0x17 is 23 counted from zero, which is row 24, column 1: directly below the two closing lines.
  EXPECT_EQ(Dos().cursorCell, 0x1700);
  EXPECT_EQ(Dos().cursorType, 0x0D0E);
  EXPECT_TRUE(Dos().modesSet.empty());
  // The interactive run writes straight to text memory, so nothing may appear on either standard
  // stream.
  EXPECT_EQ(out.out + out.error, "");
}

}  // namespace
}  // namespace updater
