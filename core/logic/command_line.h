#pragma once
// The command line that all four programs share: what it asks for, and the texts that
// answer --help, --version and a misuse. Pure: printing and exiting are the caller's.

#include <span>
#include <string>
#include <string_view>

#include "profile.h"

namespace updater {

enum class ProgramAction {
  kInteractive,  // no arguments: the screens on the terminal
  kHelp,         // -h, --help
  kVersion,      // -V, --version
  kBatch,        // DIR FILE: the update without screens or keyboard
  kPreview,      // -n, --dry-run DIR FILE: the changes as a diff, nothing written
  kMisuse,       // anything else; `problem` names what was wrong
};

struct CommandLine {
  ProgramAction action = ProgramAction::kInteractive;
  std::string directory;  // Batch and Preview: the operands as given
  std::string fileName;
  std::string problem;  // Misuse: one line without the program's name
};

// Exit status of a command line the program does not understand.
inline constexpr int kExitMisuse = 2;

// The arguments after the program's name, read left to right: --help and --version
// answer at once, "--" ends the options, and exactly zero or two operands are taken.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);
// The same from main()'s own arguments; argv[0] is skipped.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The name the program is called by: its module name in lower case ("quvant").
std::string ProgramName(const UpdaterProfile& profile);
// Each text ends in a newline.
std::string UsageText(const UpdaterProfile& profile);
std::string VersionText(const UpdaterProfile& profile);
std::string MisuseText(const UpdaterProfile& profile, std::string_view problem);

}  // namespace updater
