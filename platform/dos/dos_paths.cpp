#include "dos_paths.h"

namespace updater {

namespace {

constexpr std::string_view kTemporaryStem = "~CU";
constexpr std::string_view kTemporaryExtension = ".TMP";
constexpr std::size_t kTagLength = 5;
constexpr std::string_view kTagAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::string DirectoryText(int drive, std::string_view path) {
  std::string text(1, static_cast<char>('A' + drive));
  text += ":\\";
  text += path;
  while (text.size() > 3 && IsDosSeparator(text.back())) text.pop_back();
  return text;
}

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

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
  static std::uint64_t counter = 0;
  std::uint64_t state = seed ^ (++counter * 0x9E3779B97F4A7C15u);
  std::string name(kTemporaryStem);
  for (std::size_t count = 0; count < kTagLength; ++count) {
    // A step of xorshift for each character of the tag.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name += kTagAlphabet[state % kTagAlphabet.size()];
  }
  name += kTemporaryExtension;
  return name;
}

bool IsDosTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryStem) || !name.ends_with(kTemporaryExtension)) return false;
  const std::string_view tag = name.substr(
      kTemporaryStem.size(), name.size() - kTemporaryStem.size() - kTemporaryExtension.size());
  return tag.size() == kTagLength && tag.find_first_not_of(kTagAlphabet) == std::string_view::npos;
}

}  // namespace updater
