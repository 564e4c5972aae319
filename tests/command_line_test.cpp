#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "profiles.h"
#include "project_version.h"

namespace updater {
namespace {

struct ParseCase {
  std::vector<std::string_view> arguments;
  ProgramAction action;
  std::string directory;
  std::string fileName;
  std::string problem;
};

TEST(ParseCommandLine, EachFormGivesItsAction) {
  using enum ProgramAction;
  const ParseCase cases[] = {
      {{}, Interactive, "", "", ""},
      {{"-h"}, Help, "", "", ""},
      {{"--help"}, Help, "", "", ""},
      {{"-V"}, Version, "", "", ""},
      {{"--version"}, Version, "", "", ""},
      {{"/home/sysop/corvan", "NODE.CFG"}, Batch, "/home/sysop/corvan", "NODE.CFG", ""},
      {{"-n", "dir", "file"}, Preview, "dir", "file", ""},
      {{"--dry-run", "dir", "file"}, Preview, "dir", "file", ""},
      // Options and operands may come in any order.
      {{"dir", "--dry-run", "file"}, Preview, "dir", "file", ""},
      {{"dir", "file", "-n"}, Preview, "dir", "file", ""},
      // "--" ends the options, so a name may begin with a dash; "-" alone is a name.
      {{"--", "-n", "--help"}, Batch, "-n", "--help", ""},
      {{"-n", "--", "-dir", "file"}, Preview, "-dir", "file", ""},
      {{"-", "file"}, Batch, "-", "file", ""},
      // Operands are kept as given, blanks and empty ones included; the checks are later.
      {{" dir ", ""}, Batch, " dir ", "", ""},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    for (std::string_view argument : c.arguments) shown.append("[").append(argument).append("]");
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.fileName, c.fileName);
    EXPECT_EQ(line.problem, c.problem);
  }
}

TEST(ParseCommandLine, MisuseNamesWhatWasWrong) {
  const ParseCase cases[] = {
      {{"--bogus"}, ProgramAction::Misuse, "", "", "unknown option '--bogus'"},
      {{"-x", "dir", "file"}, ProgramAction::Misuse, "", "", "unknown option '-x'"},
      // No bundled short options and no values after "=".
      {{"-nV"}, ProgramAction::Misuse, "", "", "unknown option '-nV'"},
      {{"--help=yes"}, ProgramAction::Misuse, "", "", "unknown option '--help=yes'"},
      {{"--HELP"}, ProgramAction::Misuse, "", "", "unknown option '--HELP'"},
      {{"dir"}, ProgramAction::Misuse, "", "", "missing FILE after DIR 'dir'"},
      {{"-n", "dir"}, ProgramAction::Misuse, "", "", "missing FILE after DIR 'dir'"},
      {{"a", "b", "c"}, ProgramAction::Misuse, "", "", "unexpected argument 'c'"},
      // The option as typed.
      {{"-n"}, ProgramAction::Misuse, "", "", "-n needs DIR and FILE"},
      {{"--dry-run"}, ProgramAction::Misuse, "", "", "--dry-run needs DIR and FILE"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.problem);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, ProgramAction::Misuse);
    EXPECT_EQ(line.problem, c.problem);
  }
}

// Read left to right: the first of --help, --version or an unknown option decides.
TEST(ParseCommandLine, TheFirstDecidingArgumentWins) {
  const ParseCase cases[] = {
      {{"--help", "--bogus"}, ProgramAction::Help, "", "", ""},
      {{"--bogus", "--help"}, ProgramAction::Misuse, "", "", "unknown option '--bogus'"},
      {{"-V", "-h"}, ProgramAction::Version, "", "", ""},
      {{"a", "b", "c", "-h"}, ProgramAction::Help, "", "", ""},
      {{"--", "--help", "x"}, ProgramAction::Batch, "--help", "x", ""},
  };
  for (const ParseCase& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << c.arguments.front();
    EXPECT_EQ(line.problem, c.problem) << c.arguments.front();
  }
}

TEST(ParseCommandLine, FromMainsArgumentsSkipsTheProgramName) {
  const char* argv[] = {"--help", "-n", "dir", "file", nullptr};
  const CommandLine line = ParseCommandLine(4, argv);
  EXPECT_EQ(line.action, ProgramAction::Preview);
  EXPECT_EQ(line.directory, "dir");
  EXPECT_EQ(line.fileName, "file");
  const char* alone[] = {"quvant", nullptr};
  EXPECT_EQ(ParseCommandLine(1, alone).action, ProgramAction::Interactive);
  EXPECT_EQ(ParseCommandLine(0, alone).action, ProgramAction::Interactive);
}

struct ProgramTexts {
  const UpdaterProfile& profile;
  std::string name;
  std::string title;
  std::string newFile;
};

TEST(ProgramTexts, EachProgramNamesItselfAndItsNewFile) {
  const ProgramTexts programs[] = {
      {kNodeProfile, "quvant", "Corvan Configuration Updater for Nodes", "corvan.new"},
      {kHubProfile, "quvar", "Corvan Configuration Updater for Hubs", "corvan.new"},
      {kPellixProfile, "pelk", "Pellix Configuration Updater", "Pellix.new"},
      {kAreasProfile, "brimo", "Brimlow Areas File Updater", "BRAREAS.new"},
  };
  for (const ProgramTexts& p : programs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ProgramName(p.profile), p.name);
    EXPECT_EQ(VersionText(p.profile), p.name + " " + std::string(kProjectVersion) + "\n");
    EXPECT_EQ(MisuseText(p.profile, "unknown option '-x'"),
              p.name + ": unknown option '-x'; try '" + p.name + " --help'\n");
    const std::string usage = UsageText(p.profile);
    EXPECT_EQ(usage.rfind("Usage: " + p.name + " ", 0), 0u) << usage;
    EXPECT_NE(usage.find("\n" + p.title + "\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find(" " + p.newFile + "\n"), std::string::npos) << usage;
    for (const char* option : {"-h, --help", "-V, --version", "-n, --dry-run", "DIR FILE"}) {
      EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.find("(R)"), std::string::npos);
    std::istringstream lines(usage);
    for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 79u) << row;
    EXPECT_EQ(usage.back(), '\n');
  }
}

TEST(ProgramTexts, TheVersionIsTheProjectsOwn) {
  EXPECT_FALSE(kProjectVersion.empty());
  EXPECT_EQ(kProjectVersion.find_first_not_of("0123456789."), std::string_view::npos);
}

}  // namespace
}  // namespace updater
