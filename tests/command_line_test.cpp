/*
 * Checks how argument lists become a CommandLine and how the texts of four updater profiles read.
 * Tables of arguments go through ParseCommandLine, and the action, the operands and the problem
 * text are compared with each row's expectation. The second half builds the name, version, misuse
 * and usage texts from a profile. The two halves meet in the problem text: the parser words it
 * without a program name, and MisuseText puts the name in front.
 */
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

// The views point at string literals, which live as long as the program, so copying a row's vector
// is harmless. For misuse rows the operands are written as empty but not compared.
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
      {{}, kInteractive, "", "", ""},
      {{"-h"}, kHelp, "", "", ""},
      {{"--help"}, kHelp, "", "", ""},
      {{"-V"}, kVersion, "", "", ""},
      {{"--version"}, kVersion, "", "", ""},
      {{"/home/sysop/corvan", "NODE.CFG"}, kBatch, "/home/sysop/corvan", "NODE.CFG", ""},
      {{"-n", "dir", "file"}, kPreview, "dir", "file", ""},
      {{"--dry-run", "dir", "file"}, kPreview, "dir", "file", ""},
      // Options and operands may come in any order.
      {{"dir", "--dry-run", "file"}, kPreview, "dir", "file", ""},
      {{"dir", "file", "-n"}, kPreview, "dir", "file", ""},
      // "--" ends the options, so a name may begin with a dash; "-" alone is a name.
      {{"--", "-n", "--help"}, kBatch, "-n", "--help", ""},
      {{"-n", "--", "-dir", "file"}, kPreview, "-dir", "file", ""},
      {{"-", "file"}, kBatch, "-", "file", ""},
      // Operands are kept as given, blanks and empty ones included; the checks are later.
      {{" dir ", ""}, kBatch, " dir ", "", ""},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    // Brackets make blanks and empty arguments visible in a failure: the row of " dir " and ""
    // shows as [ dir ][].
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
      {{"--bogus"}, ProgramAction::kMisuse, "", "", "unknown option '--bogus'"},
      {{"-x", "dir", "file"}, ProgramAction::kMisuse, "", "", "unknown option '-x'"},
      // No bundled short options and no values after "=".
      {{"-nV"}, ProgramAction::kMisuse, "", "", "unknown option '-nV'"},
      {{"--help=yes"}, ProgramAction::kMisuse, "", "", "unknown option '--help=yes'"},
      {{"--HELP"}, ProgramAction::kMisuse, "", "", "unknown option '--HELP'"},
      {{"dir"}, ProgramAction::kMisuse, "", "", "missing FILE after DIR 'dir'"},
      {{"-n", "dir"}, ProgramAction::kMisuse, "", "", "missing FILE after DIR 'dir'"},
      {{"a", "b", "c"}, ProgramAction::kMisuse, "", "", "unexpected argument 'c'"},
      // The option as typed.
      {{"-n"}, ProgramAction::kMisuse, "", "", "-n needs DIR and FILE"},
      {{"--dry-run"}, ProgramAction::kMisuse, "", "", "--dry-run needs DIR and FILE"},
  };
  // What the operands hold after misuse is left open here; a caller should rely on the action and
  // the problem alone.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.problem);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, ProgramAction::kMisuse);
    EXPECT_EQ(line.problem, c.problem);
  }
}

// Read left to right: the first of --help, --version or an unknown option decides.
TEST(ParseCommandLine, TheFirstDecidingArgumentWins) {
  // In the row a, b, c, -h the third operand is already one too many, yet help wins. A surplus
  // operand therefore must not be reported at the moment it is met, while an unknown option is.
  const ParseCase cases[] = {
      {{"--help", "--bogus"}, ProgramAction::kHelp, "", "", ""},
      {{"--bogus", "--help"}, ProgramAction::kMisuse, "", "", "unknown option '--bogus'"},
      {{"-V", "-h"}, ProgramAction::kVersion, "", "", ""},
      {{"a", "b", "c", "-h"}, ProgramAction::kHelp, "", "", ""},
      {{"--", "--help", "x"}, ProgramAction::kBatch, "--help", "x", ""},
  };
  for (const ParseCase& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    // front() needs at least one argument, so an empty list must not be added to this table.
    EXPECT_EQ(line.action, c.action) << c.arguments.front();
    EXPECT_EQ(line.problem, c.problem) << c.arguments.front();
  }
}

TEST(ParseCommandLine, FromMainsArgumentsSkipsTheProgramName) {
  // The program name is deliberately an option: parsed by mistake, it would give kHelp instead of
  // kPreview. The count of 4 leaves out the closing null pointer.
  const char* argv[] = {"--help", "-n", "dir", "file", nullptr};
  const CommandLine line = ParseCommandLine(4, argv);
  EXPECT_EQ(line.action, ProgramAction::kPreview);
  EXPECT_EQ(line.directory, "dir");
  EXPECT_EQ(line.fileName, "file");
  const char* alone[] = {"quvant", nullptr};
  EXPECT_EQ(ParseCommandLine(1, alone).action, ProgramAction::kInteractive);
  // A count of 0, with not even a program name, is legal for main. Skipping one entry must not
  // turn it into a count of -1.
  EXPECT_EQ(ParseCommandLine(0, alone).action, ProgramAction::kInteractive);
}

// The profile is held by reference, so it must outlive the table; the rows refer to the profile
// constants themselves.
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
    // The version is a string_view, which needs the conversion before it can be joined to a string
    // with +.
    EXPECT_EQ(VersionText(p.profile), p.name + " " + std::string(kProjectVersion) + "\n");
    EXPECT_EQ(MisuseText(p.profile, "unknown option '-x'"),
              p.name + ": unknown option '-x'; try '" + p.name + " --help'\n");
    const std::string usage = UsageText(p.profile);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(usage.rfind("Usage: " + p.name + " ", 0), 0u) << usage;
    // The line breaks on both sides demand that the title fills a line of its own, below the first
    // one.
    EXPECT_NE(usage.find("\n" + p.title + "\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find(" " + p.newFile + "\n"), std::string::npos) << usage;
    for (const char* option : {"-h, --help", "-V, --version", "-n, --dry-run", "DIR FILE"}) {
      EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.find("(R)"), std::string::npos);
    std::istringstream lines(usage);
    // getline drops the line break, so 79 counts the text alone and leaves the last column of an
    // 80-column terminal free.
    for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 79u) << row;
    // The loop above reads the same rows whether or not the last one is ended, so the final line
    // break needs its own check.
    EXPECT_EQ(usage.back(), '\n');
  }
}

TEST(ProgramTexts, TheVersionIsTheProjectsOwn) {
  // An empty version would pass the next check, since a search in an empty text also gives npos.
  EXPECT_FALSE(kProjectVersion.empty());
  EXPECT_EQ(kProjectVersion.find_first_not_of("0123456789."), std::string_view::npos);
}

}  // namespace
}  // namespace updater
