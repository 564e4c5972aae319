/*
 * Turns a program's arguments into one CommandLine value and builds the texts that answer help,
 * version and misuse. The arguments are sorted into options and operands in one pass from left to
 * right, and a help, version or unknown option ends that pass at once. What remains is settled by
 * the number of operands and by whether the preview option was seen. Nothing here prints or exits:
 * a misuse comes back as an action with its problem text, which MisuseText later wraps with the
 * program's name.
 */
#include "command_line.h"

#include <utility>
#include <vector>

#include "project_version.h"

namespace updater {

namespace {

// A lone "-" is too short to be an option and so counts as an operand, while "--" passes this test
// and is told apart by the caller.
bool IsOption(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-';
}

CommandLine Only(ProgramAction action) {
  CommandLine line;
  line.action = action;
  return line;
}

CommandLine Misuse(std::string problem) {
  CommandLine line = Only(ProgramAction::kMisuse);
  line.problem = std::move(problem);
  return line;
}

// The problem followed by the argument it is about, in quotes.
CommandLine Misuse(std::string_view problem, std::string_view argument) {
  std::string text(problem);
  text.append(" '").append(argument).append("'");
  return Misuse(std::move(text));
}

// The operands decide between the screens, a batch run and a preview; `dryRun` is the
// preview option as typed, empty without one.
CommandLine FromOperands(const std::vector<std::string_view>& operands, std::string_view dryRun) {
  // The surplus is reported before a missing operand or a lone preview option; of "a b c d" the
  // text names 'c', the first one too many.
  if (operands.size() > 2) return Misuse("unexpected argument", operands[2]);
  if (operands.size() == 1) return Misuse("missing FILE after DIR", operands[0]);
  CommandLine line;
  if (operands.empty()) {
    // The option is quoted back in the spelling typed, so "-n" alone gives "-n needs DIR and
    // FILE".
    if (!dryRun.empty()) return Misuse(std::string(dryRun).append(" needs DIR and FILE"));
    return line;
  }
  line.action = dryRun.empty() ? ProgramAction::kBatch : ProgramAction::kPreview;
  line.directory = operands[0];
  line.fileName = operands[1];
  return line;
}

// The program's description: the closing title without its mark and version.
std::string_view Title(const UpdaterProfile& profile) {
  const std::string_view title = profile.exitTitle;
  // Without the mark, find gives npos and the whole title is kept.
  return title.substr(0, title.find(" (R)"));
}

// The name of the file written, without the backslash that joins it to the directory.
std::string_view NewFileName(const UpdaterProfile& profile) {
  const std::string_view name = profile.outputFileName;
  return name.substr(name.starts_with('\\') ? 1 : 0);
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  std::vector<std::string_view> operands;
  std::string_view dryRun;
  bool optionsEnded = false;
  // The first deciding option wins: "--help -x" gives the help, "-x --help" a misuse. Operands are
  // counted after the loop, so "a b c --help" still gives the help.
  for (const std::string_view argument : arguments) {
    if (optionsEnded || !IsOption(argument)) {
      operands.push_back(argument);
    } else if (argument == "--") {
      // From here on even "-n" is an operand, which lets a name begin with a dash.
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      return Only(ProgramAction::kHelp);
    } else if (argument == "-V" || argument == "--version") {
      return Only(ProgramAction::kVersion);
    } else if (argument == "-n" || argument == "--dry-run") {
      dryRun = argument;
    } else {
      return Misuse("unknown option", argument);
    }
  }
  return FromOperands(operands, dryRun);
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  // Starting at 1 also covers an argc of 0: the list stays empty and the screens are chosen.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseCommandLine(arguments);
}

std::string ProgramName(const UpdaterProfile& profile) {
  return std::string(profile.programName);
}

std::string UsageText(const UpdaterProfile& profile) {
  const std::string name = ProgramName(profile);
  return "Usage: " + name + " [-n] [DIR FILE]\n" + std::string(Title(profile)) + "\n\n" +
         "Gives the conference lines of DIR's FILE their new numbers from the conference\n" +
         "map UPDATE.DAT in the current directory, and writes the result as " +
         std::string(NewFileName(profile)) + "\n" +
         "in DIR; FILE itself is never changed. Without DIR and FILE the full-screen\n" +
         "program asks for them on the terminal.\n\n" +
         "  DIR FILE        update without screens or keyboard, for scripts and cron\n" +
         "  -n, --dry-run   with DIR FILE: print the changes as a diff, write nothing\n" +
         "  -h, --help      print this help and exit\n" +
         "  -V, --version   print the program's name and version and exit\n\n" +  //
         "See " + name + "(1) for the keys, the files and the exit status.\n";
}

std::string VersionText(const UpdaterProfile& profile) {
  return ProgramName(profile) + " " + std::string(kProjectVersion) + "\n";
}

std::string MisuseText(const UpdaterProfile& profile, std::string_view problem) {
  const std::string name = ProgramName(profile);
  return name + ": " + std::string(problem) + "; try '" + name + " --help'\n";
}


}  // namespace updater
