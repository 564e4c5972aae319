#pragma once
// Everything in which the four updaters differ: one constant record per program.

#include <array>
#include <span>
#include <string_view>

#include "line_rules.h"
#include "screen_data.h"

namespace updater {

struct UpdaterProfile {
  std::string_view backdropTitle;
  BoxSpec introBox;
  std::span<const IntroLine> introLines;
  std::array<std::string_view, 3> missingMapLines;
  std::string_view dirPrompt;
  std::string_view dirExample;
  std::string_view namePrompt;
  std::string_view nameExample;
  std::string_view outputFileName;  // begins with "\"
  BoxSpec progressBox;
  // Where the progress rows' labels start ("Old Line: ", "New Line: ").
  int progressColumn;
  // How many cells after a label are blanked before a line is shown there.
  int clearWidth;
  LineRuleKind lineRule;
  std::string_view savedMessage;
  std::string_view outputDisplayName;  // begins with "\"
  std::string_view copyAdvice;
  std::string_view exitTitle;
  std::string_view exitNotice;
  std::string_view moduleName;  // padded to eight characters, for the fatal error report
  // The name the program is called by, in its messages, usage and version.
  std::string_view programName;
};

}  // namespace updater
