#include "temporary_name.h"

namespace updater {

namespace {

constexpr std::size_t kTagLength = 8;
constexpr std::string_view kTagAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::string TemporaryName(std::uint64_t seed) {
  static std::uint64_t counter = 0;
  std::uint64_t state = seed ^ (++counter * 0x9E3779B97F4A7C15u);
  std::string name(kTemporaryPrefix);
  for (std::size_t count = 0; count < kTagLength; ++count) {
    // A step of xorshift for each character of the tag.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name += kTagAlphabet[state % kTagAlphabet.size()];
  }
  name += kTemporarySuffix;
  return name;
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  const std::string_view tag = name.substr(
      kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  return tag.size() == kTagLength && tag.find_first_not_of(kTagAlphabet) == std::string_view::npos;
}

}  // namespace updater
