#pragma once
// DOS-style names as the prompts take them: either "\" or "/" between components,
// letters compared without regard to case, "*" and "?" in a last component.
// Pure helpers; the host file system is never touched here.

#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct DosName {
  bool absolute = false;                // began with a separator
  std::vector<std::string> components;  // never an empty one
};

// Splits at every "\" and "/"; doubled separators add no empty component.
DosName SplitDosName(std::string_view name);

// Equal when only the letters a-z and A-Z differ in case; other bytes must match.
bool EqualIgnoringCase(std::string_view left, std::string_view right);

bool HasWildcards(std::string_view component);

// "*" takes any run of characters, "?" exactly one, letters ignoring case. A
// pattern ending in ".*" also takes a name without a dot ("CORVAN.*" takes "CORVAN"),
// so "*.*" takes every name.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// A name the directory searches never show: one that starts with ".".
bool IsHiddenName(std::string_view name);

// A host directory path (UTF-8, "/" separators) as the prompts show it: "\" before
// each component, the root as "\" alone; characters without a code page 437 form
// become "?".
std::string RenderHostDirectory(std::string_view hostPath);

}  // namespace updater
