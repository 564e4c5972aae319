// The real programs' command line: what each answers, on which stream, with which
// status, and that nothing starts or is written. No terminal is needed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "files_and_processes.h"
#include "program_samples.h"
#include "project_version.h"
#include "test_support.h"

namespace updater::testing {
// Names the program in test names instead of dumping the sample's bytes.
void PrintTo(const ProgramSample& sample, std::ostream* out) {
  *out << sample.name;
}
}  // namespace updater::testing

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::ProgramSample;
using testing::ProgramSamples;
using testing::ReadFile;
using testing::ShellQuoted;
using testing::TempDir;
using testing::WriteFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `work` (holding UPDATE.DAT and a file to update),
// standard input from /dev/null; the streams land outside `work`.
Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
            const fs::path& work) {
  TempDir streams;
  std::string command =
      testing::Concat({"cd ", ShellQuoted(work.string()), " && exec ",
                       ShellQuoted(std::string(UPDATER_BIN_DIR) + "/" + program)});
  for (const std::string& argument : arguments)
    command += testing::Concat({" ", ShellQuoted(argument)});
  command += testing::Concat({" </dev/null >", ShellQuoted((streams / "out").string()), " 2>",
                              ShellQuoted((streams / "err").string())});
  const int raw = std::system(command.c_str());
  Outcome outcome;
  if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
  outcome.out = ReadFile(streams / "out");
  outcome.err = ReadFile(streams / "err");
  return outcome;
}

class ProgramOptions : public ::testing::TestWithParam<ProgramSample> {
 protected:
  void SetUp() override {
    WriteFile(work_.path() / "UPDATE.DAT", GetParam().map);
    WriteFile(work_.path() / GetParam().inputName, GetParam().input);
    before_ = Listing(work_.path());
  }
  Outcome Run(const std::vector<std::string>& arguments) {
    return updater::Run(GetParam().name, arguments, work_.path());
  }
  // Nothing but the two files the test put there, unchanged.
  void ExpectNothingWritten() {
    EXPECT_EQ(Listing(work_.path()), before_);
    EXPECT_EQ(ReadFile(work_.path() / GetParam().inputName), GetParam().input);
  }

  TempDir work_;
  std::vector<std::string> before_;
};

TEST_P(ProgramOptions, HelpGoesToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = Run({option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, UsageText(*GetParam().profile));
    EXPECT_EQ(outcome.err, "");
  }
  ExpectNothingWritten();
}

TEST_P(ProgramOptions, VersionNamesTheProgramAndTheProjectsVersion) {
  for (const char* option : {"-V", "--version"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = Run({option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              std::string(GetParam().name) + " " + std::string(kProjectVersion) + "\n");
    EXPECT_EQ(outcome.err, "");
  }
  ExpectNothingWritten();
}

TEST_P(ProgramOptions, AnythingUnknownIsOneLineOnStandardErrorAndStatusTwo) {
  const std::string name = GetParam().name;
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", ".", GetParam().inputName}, "unknown option '-x'"},
      {{"."}, "missing FILE after DIR '.'"},
      {{"-n"}, "-n needs DIR and FILE"},
      {{"--dry-run"}, "--dry-run needs DIR and FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, name + ": " + c.problem + "; try '" + name + " --help'\n");
  }
  ExpectNothingWritten();
}

// Plain text for a log: no escape sequence, no carriage return.
void ExpectPlainText(const Outcome& outcome) {
  for (const std::string* text : {&outcome.out, &outcome.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
  }
}

TEST_P(ProgramOptions, BatchWritesTheNewFileAndPrintsOneSummaryLine) {
  const ProgramSample& sample = GetParam();
  const Outcome outcome = Run({".", sample.inputName});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, sample.batchSummary);
  EXPECT_EQ(outcome.err, "");
  ExpectPlainText(outcome);
  EXPECT_EQ(ReadFile(work_.path() / sample.outputName), sample.expected);
  // Nothing else: the file read unchanged, the new file beside it, no temporary file.
  std::vector<std::string> after = before_;
  after.push_back(sample.outputName);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Listing(work_.path()), after);
  EXPECT_EQ(ReadFile(work_.path() / sample.inputName), sample.input);
}

TEST_P(ProgramOptions, BatchReplacesAnEarlierNewFile) {
  const ProgramSample& sample = GetParam();
  WriteFile(work_.path() / sample.outputName, "an earlier, longer run's new file\r\n");
  const Outcome outcome = Run({".", sample.inputName});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(ReadFile(work_.path() / sample.outputName), sample.expected);
}

TEST_P(ProgramOptions, PreviewPrintsTheChangesAsAUnifiedDiffAndWritesNothing) {
  const ProgramSample& sample = GetParam();
  for (const char* option : {"-n", "--dry-run"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = Run({option, ".", sample.inputName});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, sample.previewDiff);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos);
  }
  ExpectNothingWritten();
}

// patch(1) turns a copy of the file read into the new file, byte for byte.
TEST_P(ProgramOptions, PreviewsDiffAppliesWithPatchToGiveTheNewFile) {
  const ProgramSample& sample = GetParam();
  const Outcome outcome = Run({"-n", ".", sample.inputName});
  ASSERT_EQ(outcome.status, 0);
  TempDir scratch;
  WriteFile(scratch / "old", sample.input);
  WriteFile(scratch / "changes.diff", outcome.out);
  const std::string command = testing::Concat({"command -v patch >/dev/null || exit 77; cd ",
                                               ShellQuoted(scratch.path().string()),
                                               " && patch -s -F0 -o new old changes.diff"});
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
  if (WEXITSTATUS(raw) == 77) GTEST_SKIP() << "patch is not installed";
  ASSERT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(ReadFile(scratch / "new"), sample.expected);
}

// With no record to apply, a file whose every line ends in CR LF comes out as it was.
TEST_P(ProgramOptions, PreviewOfAMapThatChangesNothingPrintsNothing) {
  const ProgramSample& sample = GetParam();
  const std::string input = sample.input.ends_with("\r\n") ? sample.input : sample.input + "\r\n";
  WriteFile(work_.path() / sample.inputName, input);
  WriteFile(work_.path() / "UPDATE.DAT", "");
  const Outcome outcome = Run({"-n", ".", sample.inputName});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Listing(work_.path()), before_);
  EXPECT_EQ(ReadFile(work_.path() / sample.inputName), input);
}

// The checks of the screens, in their order, each as one line on standard error; the
// batch run and the preview make them alike, and neither leaves anything behind.
TEST_P(ProgramOptions, EachFailingCheckIsOneLineOnStandardErrorAndStatusOne) {
  const ProgramSample& sample = GetParam();
  const std::string name = sample.name;
  fs::create_directory(work_.path() / "empty");
  WriteFile(work_.path() / "hidden" / ".only", "a hidden file only\r\n");
  before_ = Listing(work_.path());
  struct Case {
    std::vector<std::string> operands;
    std::string message;
  };
  const Case cases[] = {
      {{" ", sample.inputName}, "DIR is blank"},
      {{"", sample.inputName}, "DIR is blank"},
      {{"nowhere", sample.inputName}, "nowhere: Path Not Found!"},
      {{"empty", sample.inputName}, "empty: Path Not Found!"},
      {{"hidden", sample.inputName}, "hidden: Path Not Found!"},
      {{".", "  "}, "FILE is blank"},
      {{".", "C:CONFIG.CFG"}, "C:: Can Not Start with a Drive Letter!"},
      {{".", "NODE.CFG"}, "./NODE.CFG: File Not Found!"},
      {{"nowhere", ""}, "nowhere: Path Not Found!"},  // in order: the directory first
      // Operands are host names, so no pattern and no other letter case finds a file.
      {{".", "*.*"}, "./*.*: File Not Found!"},
  };
  for (const bool preview : {false, true}) {
    for (const Case& c : cases) {
      std::vector<std::string> arguments = c.operands;
      if (preview) arguments.insert(arguments.begin(), "-n");
      SCOPED_TRACE(testing::Concat({preview ? "-n " : "", c.message}));
      const Outcome outcome = Run(arguments);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, name + ": " + c.message + "\n");
    }
  }
  ExpectNothingWritten();
}

TEST_P(ProgramOptions, AMissingMapIsNamedWithTheDirectorySearched) {
  const ProgramSample& sample = GetParam();
  fs::remove(work_.path() / "UPDATE.DAT");
  before_ = Listing(work_.path());
  const std::string current = fs::canonical(work_.path()).string();
  for (const char* option : {"", "-n"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments = {".", sample.inputName};
    if (*option) arguments.insert(arguments.begin(), option);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              testing::Concat({sample.name, ": ", current, "/UPDATE.DAT: File Not Found!\n"}));
  }
  ExpectNothingWritten();
}

// The new file cannot be written: the failure trap's notice names the directory and
// what failed; the earlier file stays as it was and no temporary file is left. A
// preview does not write the new file, so it does not meet these failures.
TEST_P(ProgramOptions, ANewFileThatCannotBeWrittenFailsAndLeavesEverythingAsItWas) {
  const ProgramSample& sample = GetParam();
  const std::string name = sample.name;
  const std::string earlier = "the earlier new file\r\n";
  WriteFile(work_.path() / sample.outputName, earlier);
  before_ = Listing(work_.path());
  struct Case {
    const char* what;
    std::string fileName;
    bool readOnly;
    std::string message;
  };
  const Case cases[] = {
      {"the file to update is the new file", sample.outputName, false,
       ".: Path Not Found! (File already open)"},
      {"the new file is read-only", sample.inputName, true,
       ".: Path Not Found! (Path/File access error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.readOnly) {
      fs::permissions(work_.path() / sample.outputName,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const Outcome outcome = Run({".", c.fileName});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, name + ": " + c.message + "\n");
    EXPECT_EQ(Listing(work_.path()), before_);
    EXPECT_EQ(ReadFile(work_.path() / sample.outputName), earlier);
    EXPECT_EQ(Run({"-n", ".", c.fileName}).status, 0);
  }
  ExpectNothingWritten();
}

// Operands are looked up byte for byte: a name that code page 437 cannot show, or that
// is no valid UTF-8, never stands for another one, and letter case counts.
TEST_P(ProgramOptions, OperandsAreTheHostsNamesExactlyAsGiven) {
  const ProgramSample& sample = GetParam();
  const std::string other = "; not the file asked for\r\n";
  for (const char* directory : {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD\xE6\x96\x87", "\xFF", "\xFE"}) {
    WriteFile(work_.path() / directory / sample.inputName, other);
  }
  WriteFile(work_.path() / "\xE6\x97\xA5\xE6\x9C\xAC.CFG", other);
  std::string lowered = sample.inputName;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Case {
    std::vector<std::string> operands;
    std::string written;  // the directory that gets the new file; empty: a refusal
    std::string err;
  };
  const std::string name = sample.name;
  const Case cases[] = {
      {{"\xE4\xB8\xAD\xE6\x96\x87", sample.inputName}, "\xE4\xB8\xAD\xE6\x96\x87", ""},
      {{"\xFE", sample.inputName}, "\xFE", ""},
      {{".", "\xE4\xB8\xAD\xE6\x96\x87.CFG"}, "",
       name + ": ./\xE4\xB8\xAD\xE6\x96\x87.CFG: File Not Found!\n"},
      {{"\xFD", sample.inputName}, "", name + ": \xFD: Path Not Found!\n"},
      {{".", lowered}, "", name + ": ./" + lowered + ": File Not Found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands[0] + " " + c.operands[1]);
    const Outcome outcome = Run(c.operands);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.written.empty() ? 1 : 0);
    for (const char* directory : {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD\xE6\x96\x87", "\xFF", "\xFE", "."}) {
      const bool expected = directory == c.written;
      EXPECT_EQ(fs::exists(work_.path() / directory / sample.outputName), expected) << directory;
      if (expected) fs::remove(work_.path() / directory / sample.outputName);
    }
  }
  if (lowered == sample.inputName) GTEST_SKIP() << "the sample's name has no capital letter";
}

// The summary is a script's interface: one line that names the new file as it lies on
// disk, whatever bytes the directory's name holds.
TEST_P(ProgramOptions, TheSummaryNamesTheNewFileOnOneLine) {
  const ProgramSample& sample = GetParam();
  const std::string directory = "new\nline\x1B";
  WriteFile(work_.path() / directory / sample.inputName, sample.input);
  const Outcome outcome = Run({directory, sample.inputName});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string ending = testing::Concat({" new file new\\nline\\033/", sample.outputName, "\n"});
  EXPECT_TRUE(outcome.out.ends_with(ending)) << outcome.out;
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1);
  EXPECT_EQ(ReadFile(work_.path() / directory / sample.outputName), sample.expected);
  const Outcome refused = Run({"no\nwhere", sample.inputName});
  EXPECT_EQ(refused.err, testing::Concat({sample.name, ": no\\nwhere: Path Not Found!\n"}));
}

// Unix line ends make the whole file one DOS line: said once, and the run goes on.
TEST_P(ProgramOptions, AFileOfUnixLinesIsReadAsOneLineWithAWarning) {
  const ProgramSample& sample = GetParam();
  std::string unix;
  for (const char c : sample.input) {
    if (c != '\r') unix += c;
  }
  WriteFile(work_.path() / "unix.cfg", unix + "\n");
  for (const char* option : {"", "-n"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments = {".", "unix.cfg"};
    if (*option) arguments.insert(arguments.begin(), option);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, testing::Concat({sample.name,
                                            ": ./unix.cfg has no CR LF line ends; it is read "
                                            "as one line\n"}));
  }
  const Outcome dos = Run({"-n", ".", sample.inputName});
  EXPECT_EQ(dos.err, "");
}

INSTANTIATE_TEST_SUITE_P(EachProgram, ProgramOptions, ::testing::ValuesIn(ProgramSamples()),
                         [](const auto& param) { return std::string(param.param.name); });

// A number no line may hold ends the run with nothing written, and the message says
// which line of which file holds it.
TEST(ProgramRuns, ANumberThatDoesNotFitNamesItsLine) {
  struct Case {
    const char* program;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"quvant", "; node\r\nCONF=1,0\r\nCONF=40000,11\r\n", "quvant: ./A.CFG:3: Overflow\n"},
      {"quvar", "CONF=1E999\r\n", "quvar: ./A.CFG:1: Overflow\n"},
      {"brimo", "1 a\r\n\r\n1E9 AREA\r\n", "brimo: ./A.CFG:3: Overflow\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir work;
    WriteFile(work / "UPDATE.DAT", testing::MapBytes({{1, 2}}));
    WriteFile(work / "A.CFG", c.input);
    for (const char* option : {"", "-n"}) {
      std::vector<std::string> arguments = {".", "A.CFG"};
      if (*option) arguments.insert(arguments.begin(), option);
      const Outcome outcome = updater::Run(c.program, arguments, work.path());
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"A.CFG", "UPDATE.DAT"}));
    }
  }
}

// With an empty map nothing can change, so no number has to be judged.
TEST(ProgramRuns, AnEmptyMapCopiesAnAreaLineTooLargeToJudge) {
  TempDir work;
  WriteFile(work / "UPDATE.DAT", "");
  const std::string input = "9E9 AREA\r\n12 rest\r\n";
  WriteFile(work / "BRAREAS.BBS", input);
  const Outcome outcome = updater::Run("brimo", {".", "BRAREAS.BBS"}, work.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadFile(work / "BRAREAS.new"), input);
}

}  // namespace
}  // namespace updater
