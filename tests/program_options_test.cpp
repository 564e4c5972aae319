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

std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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
      {{"-n"}, "--dry-run needs DIR and FILE"},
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
      {{".", "NODE.CFG"}, ".\\NODE.CFG: File Not Found!"},
      {{"nowhere", ""}, "nowhere: Path Not Found!"},  // in order: the directory first
      // Found by the search as a pattern, but no name to open: the failure trap.
      {{".", "*.*"}, ".: Path Not Found! (Bad file name)"},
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
  // The current directory as the program renders it: "\" before each component.
  std::string rendered = fs::canonical(work_.path()).string();
  std::replace(rendered.begin(), rendered.end(), '/', '\\');
  for (const char* option : {"", "-n"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments = {".", sample.inputName};
    if (*option) arguments.insert(arguments.begin(), option);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              testing::Concat({sample.name, ": ", rendered, "\\UPDATE.DAT: File Not Found!\n"}));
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

INSTANTIATE_TEST_SUITE_P(EachProgram, ProgramOptions, ::testing::ValuesIn(ProgramSamples()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater
