// The run of a program that every platform shares, on a platform side of the test's:
// the scripted keyboard for a terminal, files in memory, and the two streams in files.

#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "faulty_file_system.h"
#include "files_and_processes.h"
#include "memory_file_system.h"
#include "profiles.h"
#include "scripted_host.h"
#include "terminal_lost.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::MapBytes;
using testing::MemoryFileSystem;
using testing::TempDir;

// Standard output and error as files, read back once the run is over.
class Streams {
 public:
  // `outWorks` false: standard output takes nothing, as a full disk or a closed pipe.
  explicit Streams(bool outWorks = true) {
    // The file has to exist before the next line, because mode "r" opens only a file that is
    // already there.
    testing::WriteFile(dir_ / "out", "");
    // A stream opened with "r" refuses every write, so the program under test meets a real output
    // failure, while Out() can still read the empty file.
    out_ = std::fopen((dir_ / "out").string().c_str(), outWorks ? "w+" : "r");
    error_ = std::fopen((dir_ / "error").string().c_str(), "w+");
  }
  // The body runs before the members are destroyed, so both files are closed before dir_ goes
  // away.
  ~Streams() {
    std::fclose(out_);
    std::fclose(error_);
  }
  // A copy would close the same two FILE pointers a second time.
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  StandardStreams Get() const { return {out_, error_}; }
  std::string Out() const { return Read(out_); }
  std::string Error() const { return Read(error_); }

 private:
  // Flushes what the run has buffered, then reads from the start. The position is left at the end
  // of the file, so calling it again gives the whole text again.
  static std::string Read(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // An int rather than a char, so that a byte 0xFF in the text is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  TempDir dir_;
  std::FILE* out_ = nullptr;
  std::FILE* error_ = nullptr;
};

// The keyboard of the script, the fault of the test at the first wait, and a line on
// standard error when the terminal is given back.
class TestHost : public ScriptedHost {
 public:
  TestHost(std::FILE* error, std::function<void()> fault)
      : error_(error), fault_(std::move(fault)) {}
  // The line lands in the same stream as the program's own messages, so the expected error text
  // also fixes the order: a message after this line was printed once the host was gone.
  ~TestHost() override { std::fputs("(terminal given back)\n", error_); }

  // A fault that throws does so before the script gives up a key; an empty one leaves the scripted
  // keys to run as usual.
  std::optional<KeyPress> NextKey(KeyWait wait) override {
    if (fault_) fault_();
    return ScriptedHost::NextKey(wait);
  }

 private:
  std::FILE* error_;
  std::function<void()> fault_;
};

using Calls = std::vector<std::string>;

// Answers the program's questions from public fields, which a test sets before the run, and
// records in `calls` the steps that take or open something. Its error stream is borrowed, so the
// Streams object must outlive it.
class TestSide : public PlatformSide {
 public:
  explicit TestSide(const Streams& streams) : error_(streams.Get().error) {}

  CommandLine ReadCommandLine() override { return line; }
  bool OnTerminal() override { return onTerminal; }
  std::optional<ScreenSize> TerminalSize() override { return size; }
  std::unique_ptr<ConsoleHost> TakeTerminal() override {
    // Recorded before the refusal below, so a terminal that cannot be taken still shows up as one
    // attempt.
    calls.push_back("take the terminal");
    if (!takes) return nullptr;
    auto host = std::make_unique<TestHost>(error_, fault);
    // These two keys are the whole script, and enough for an undisturbed run to end with status 0.
    host->Key(key::kEnter).Key(key::kEsc);
    return host;
  }
  // The side's own files, which outlive the run, passed through.
  std::unique_ptr<FileSystem> OpenFileSystem(NameStyle names) override {
    calls.push_back(names == NameStyle::kDos ? "open DOS names" : "open host names");
    // Throws only after the call is recorded, so a failing run lists the same calls as a good one.
    if (fileSystemFault) fileSystemFault();
    return std::make_unique<FaultyFileSystem>(files);
  }
  // Marked, so that a test sees which texts went through it.
  std::string StreamText(std::string_view text) override { return "[" + std::string(text) + "]"; }
  void GuardBatch() override { calls.push_back("guard"); }
  void EndBatchGuard() override { calls.push_back("end the guard"); }

  CommandLine line;
  bool onTerminal = true;
  std::optional<ScreenSize> size = ScreenSize{};
  bool takes = true;
  std::function<void()> fault;
  std::function<void()> fileSystemFault;
  MemoryFileSystem files;
  Calls calls;

 private:
  std::FILE* error_;
};

// Each case changes one answer of the side and checks the status, the error text and the calls.
// The refusals for a missing or too small terminal expect no calls at all: they must come before
// the terminal is touched.
TEST(ProgramRun, TheScreensRunOnlyOnATerminalThatFitsAndSayWhatEscaped) {
  const Calls ran = {"take the terminal", "open DOS names"};
  const std::string givenBack = "(terminal given back)\n";
  struct Case {
    const char* what;
    std::function<void(TestSide&)> set;
    int status;
    std::string error;
    Calls calls;
  };
  const Case cases[] = {
      {"a whole run", [](TestSide&) {}, 0, givenBack, ran},
      {"a terminal that cannot tell its size counts as 80x25",
       [](TestSide& side) { side.size.reset(); }, 0, givenBack, ran},
      {"no terminal",
       [](TestSide& side) { side.onTerminal = false; },
       1,
       "quvant: standard input and output must be a terminal\n",
       {}},
      {"too narrow",
       [](TestSide& side) {
         // One column short of 80, with enough rows.
         side.size = ScreenSize{79, 25};
       },
       1,
       "quvant: " + TooSmallText({79, 25}) + "\n",
       {}},
      {"too low",
       [](TestSide& side) {
         // One row short of 25; the generous width does not make up for it.
         side.size = ScreenSize{132, 24};
       },
       1,
       "quvant: " + TooSmallText({132, 24}) + "\n",
       {}},
      {"a terminal that cannot be taken",
       [](TestSide& side) { side.takes = false; },
       1,
       "quvant: cannot take over the terminal\n",
       {"take the terminal"}},
      {"the terminal went away", [](TestSide& side) { side.fault = [] { throw TerminalLost(); }; },
       kExitTerminalLost, givenBack, ran},
      {"an exception escaped the flow",
       [](TestSide& side) {
         // Thrown from inside NextKey, so it has to unwind through the screens; the message is
         // expected after the terminal is given back.
         side.fault = [] { throw std::runtime_error("the disk caught fire"); };
       },
       255, givenBack + "quvant: the disk caught fire\n", ran},
      {"something else escaped it", [](TestSide& side) { side.fault = [] { throw 42; }; }, 255,
       givenBack + "quvant: unexpected failure\n", ran},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams streams;
    // Declared after `streams` and so destroyed before it, as the side holds its error stream.
    TestSide side(streams);
    c.set(side);
    EXPECT_EQ(RunProgramWith(kNodeProfile, side, streams.Get()), c.status);
    EXPECT_EQ(streams.Error(), c.error);
    EXPECT_EQ(streams.Out(), "");
    EXPECT_EQ(side.calls, c.calls);
  }
}

TEST(ProgramRun, TheOptionsPrintTheirTextsAndAnOutputLostFails) {
  struct Case {
    const char* what;
    ProgramAction action;
    bool outWorks;
    int status;
    std::string out;
    std::string error;
  };
  const Case cases[] = {
      {"help", ProgramAction::kHelp, true, 0, UsageText(kAreasProfile), ""},
      {"version", ProgramAction::kVersion, true, 0, VersionText(kAreasProfile), ""},
      {"help with nowhere to go", ProgramAction::kHelp, false, 1, "", ""},
      {"a misuse", ProgramAction::kMisuse, true, kExitMisuse, "",
       MisuseText(kAreasProfile, "what went wrong")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams streams(c.outWorks);
    TestSide side(streams);
    side.line.action = c.action;
    // Set in every case, though only the misuse may print it; the others would show it as
    // unexpected text.
    side.line.problem = "what went wrong";
    EXPECT_EQ(RunProgramWith(kAreasProfile, side, streams.Get()), c.status);
    EXPECT_EQ(streams.Out(), c.out);
    EXPECT_EQ(streams.Error(), c.error);
    // The options need neither a terminal nor files, not even when the output fails.
    EXPECT_EQ(side.calls, Calls{});
  }
}

TEST(ProgramRun, ARunWithoutScreensIsGuardedAndEndsOnlyWhenItsOutputArrived) {
  // Expected of every case, including those that throw while the files are opened: the guard must
  // be ended on the way out of a failure too.
  const Calls guarded = {"guard", "open host names", "end the guard"};
  struct Case {
    const char* what;
    ProgramAction action;
    bool withMap;
    bool outWorks;
    std::function<void()> fileSystemFault;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"an update", ProgramAction::kBatch, true, true, nullptr, 0, ""},
      {"a preview", ProgramAction::kPreview, true, true, nullptr, 0, ""},
      {"an update whose summary never arrived", ProgramAction::kBatch, true, false, nullptr, 1,
       "pelk: cannot write to standard output\n"},
      {"a preview whose diff never arrived", ProgramAction::kPreview, true, false, nullptr, 1,
       "pelk: cannot write to standard output\n"},
      {"a refusal, its names in the streams' text", ProgramAction::kBatch, false, true, nullptr, 1,
       "pelk: [WORK\\UPDATE.DAT]: [File Not Found!]\n"},
      {"a refusal says no more for an output lost too", ProgramAction::kBatch, false, false, nullptr,
       1, "pelk: [WORK\\UPDATE.DAT]: [File Not Found!]\n"},
      {"an exception that escaped", ProgramAction::kBatch, true, true,
       [] { throw std::runtime_error("no files today"); }, 1, "pelk: no files today\n"},
      {"something else that did", ProgramAction::kPreview, true, true, [] { throw 42; }, 1,
       "pelk: unexpected failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams streams(c.outWorks);
    TestSide side(streams);
    side.line = {c.action, "CFG", "A.CFG", {}};
    // The map is looked up here and not in CFG beside the file to update, which is why a refusal
    // names WORK\UPDATE.DAT.
    side.files.currentDirectory = "WORK";
    // The table has no patterns: the search of the folder is an entry of its own.
    side.files.files["CFG\\*.*"] = {};
    side.files.files["CFG\\A.CFG"].bytes = "CONF=12\r\n";
    // The one record maps 12 to 7, so CONF=12 becomes CONF=7. Without the map the run is refused
    // with status 1.
    if (c.withMap) side.files.files["WORK\\UPDATE.DAT"].bytes = MapBytes({{12, 7}});
    side.fileSystemFault = c.fileSystemFault;
    EXPECT_EQ(RunProgramWith(kPellixProfile, side, streams.Get()), c.status);
    EXPECT_EQ(streams.Error(), c.error);
    EXPECT_EQ(side.calls, guarded);
    const bool done = c.status == 0;
    // The names go through the streams' text; the lines of the diff as read.
    if (done && c.action == ProgramAction::kBatch) {
      // The brackets come from StreamText, and show that the summary's file name went through it.
      EXPECT_NE(streams.Out().find("[CFG\\Pellix.new]\n"), std::string::npos) << streams.Out();
      EXPECT_EQ(side.files.files["CFG\\Pellix.new"].bytes, "CONF=7\r\n");
    }
    if (done && c.action == ProgramAction::kPreview) {
      EXPECT_NE(streams.Out().find("--- [CFG\\A.CFG]\n+++ [CFG\\Pellix.new]\n"), std::string::npos)
          << streams.Out();
      // No brackets here, and the CR before each LF is kept: the diff's lines must hold the file's
      // own bytes for the diff to apply.
      EXPECT_NE(streams.Out().find("\n-CONF=12\r\n+CONF=7\r\n"), std::string::npos) << streams.Out();
    }
  }
}

}  // namespace
}  // namespace updater
