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
using testing::TempDir;
using testing::WriteFile;

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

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

// The update without screens is not there yet: its command lines are refused as a
// misuse, and nothing is written.
TEST_P(ProgramOptions, BatchAndPreviewAreRefusedForNow) {
  const std::vector<std::string> commandLines[] = {{".", GetParam().inputName},
                                                   {"-n", ".", GetParam().inputName}};
  for (const std::vector<std::string>& arguments : commandLines) {
    SCOPED_TRACE(arguments.front());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind(std::string(GetParam().name) + ": ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(EachProgram, ProgramOptions, ::testing::ValuesIn(ProgramSamples()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater
