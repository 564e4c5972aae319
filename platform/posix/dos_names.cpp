/*
 * Splits typed DOS-style names into components, compares and matches them without regard to case,
 * and renders host paths in the same style. The functions keep no state between calls, and case
 * folding goes through UpperCaseLetter throughout. Pattern matching tries the whole pattern first
 * and only then the special treatment of a trailing ".*".
 */
#include "dos_names.h"

#include "ascii.h"
#include "cp437.h"

namespace updater {

namespace {

bool IsSeparator(char byte) {
  return byte == '\\' || byte == '/';
}

// Wildcard matching without recursion: on a mismatch the latest "*" takes one more
// character. Retrying only the latest star suffices, since it can take whatever an
// earlier one would have.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  constexpr auto kNone = std::string_view::npos;
  std::size_t patternAt = 0;
  std::size_t nameAt = 0;
  std::size_t latestStar = kNone;
  std::size_t starTakesUpTo = 0;  // where the name goes on after the latest star
  while (nameAt < name.size()) {
    // The star is tested before the literal comparison, so a '*' in the pattern is a wildcard even
    // where the name holds one too. It first takes nothing.
    if (patternAt < pattern.size() && pattern[patternAt] == '*') {
      latestStar = patternAt++;
      starTakesUpTo = nameAt;
    } else if (patternAt < pattern.size() &&
               (pattern[patternAt] == '?' ||
                UpperCaseLetter(pattern[patternAt]) == UpperCaseLetter(name[nameAt]))) {
      ++patternAt;
      ++nameAt;
    } else if (latestStar != kNone) {
      patternAt = latestStar + 1;
      // For "*AB" and "AAB", 'B' fails against the second 'A'; the star then takes one character
      // and matching resumes at name index 1, where "AB" fits.
      nameAt = ++starTakesUpTo;
    } else {
      return false;
    }
  }
  while (patternAt < pattern.size() && pattern[patternAt] == '*') ++patternAt;
  return patternAt == pattern.size();
}

}  // namespace

DosName SplitDosName(std::string_view name) {
  DosName result;
  result.absolute = !name.empty() && IsSeparator(name.front());
  std::size_t start = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    // The extra round at name.size() closes the last component, and testing for it first keeps
    // name[at] in bounds.
    if (at == name.size() || IsSeparator(name[at])) {
      if (at > start) result.components.emplace_back(name.substr(start, at - start));
      start = at + 1;
    }
  }
  return result;
}

bool EqualIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t at = 0; at < left.size(); ++at) {
    if (UpperCaseLetter(left[at]) != UpperCaseLetter(right[at])) return false;
  }
  return true;
}

bool HasWildcards(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // "A*.*" fails on "ABC" for want of a dot, so it is tried again as "A*".
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

bool IsHiddenName(std::string_view name) {
  return name.starts_with('.');
}

std::string RenderHostDirectory(std::string_view hostPath) {
  std::string rendered;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= hostPath.size(); ++at) {
    if (at == hostPath.size() || hostPath[at] == '/') {
      // Each component is converted after the split, and empty ones are skipped: "/a//b" becomes
      // "\a\b".
      if (at > start) rendered += '\\' + Utf8ToText(hostPath.substr(start, at - start), '?');
      start = at + 1;
    }
  }
  return rendered.empty() ? "\\" : rendered;
}

}  // namespace updater
