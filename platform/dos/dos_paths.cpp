/*
 * Splits, tidies and checks DOS names purely as text. IsDosSeparator settles what ends a component
 * for the trimming, splitting and collapsing, while making and recognizing temporary names share
 * one form, so the two cannot drift apart.
 */
#include "dos_paths.h"

#include "temporary_name.h"

namespace updater {

namespace {

// 8.3, upper case as DOS lists names.
constexpr TemporaryNameForm kDosTemporaryNames{"~CU", 5, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                               ".TMP"};

}  // namespace

std::string DirectoryText(int drive, std::string_view path) {
  std::string text(1, static_cast<char>('A' + drive));
  text += ":\\";
  // The length bound of 3 keeps the root's own separator: drive 2 with an empty path stays "C:\".
  text += path;
  while (text.size() > 3 && IsDosSeparator(text.back())) text.pop_back();
  return text;
}

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

// "C:\UPD\A.TXT" gives 7, "C:A.TXT" gives 2 and "A.TXT" gives 0.
std::size_t LastDosComponentStart(std::string_view name) {
  for (std::size_t at = name.size(); at > 0; --at) {
    if (IsDosSeparator(name[at - 1])) return at;
  }
  return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

bool HasDosWildcards(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

std::string CollapseSeparators(std::string_view name) {
  std::string collapsed;
  for (const char c : name) {
    // A pair at the very start survives, since the second is met with only one character
    // collected.
    if (IsDosSeparator(c) && collapsed.size() > 1 && IsDosSeparator(collapsed.back())) continue;
    collapsed += c;
  }
  return collapsed;
}

bool FitsDosCall(std::string_view name) {
  return !name.empty() && name.size() < kDosNameBuffer && name.find('\0') == std::string_view::npos;
}

bool IsDeviceTrueName(std::string_view canonical) {
  return canonical.size() > 2 && canonical[1] == ':' && canonical[2] == '/';
}

std::string DosTemporaryName(std::uint64_t seed) {
  return TemporaryName(seed, kDosTemporaryNames);
}

bool IsDosTemporaryName(std::string_view name) {
  return IsTemporaryName(name, kDosTemporaryNames);
}

}  // namespace updater
