#include "dos_names.h"

#include "cp437.h"

namespace updater {

namespace {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Wildcard matching without recursion: on a mismatch the latest "*" takes one more
// character. Retrying only the latest star suffices, since it can take whatever an
// earlier one would have.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  constexpr auto kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != kNone) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

DosName SplitDosName(std::string_view name) {
  DosName result;
  result.absolute = !name.empty() && IsSeparator(name.front());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) result.components.emplace_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return result;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool HasWildcards(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

bool IsHiddenName(std::string_view name) {
  return name.starts_with('.');
}

std::string RenderHostDirectory(std::string_view hostPath) {
  std::string rendered;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= hostPath.size(); ++i) {
    if (i == hostPath.size() || hostPath[i] == '/') {
      if (i > start) rendered += '\\' + Utf8ToText(hostPath.substr(start, i - start), '?');
      start = i + 1;
    }
  }
  return rendered.empty() ? "\\" : rendered;
}

}  // namespace updater
