/*
 * Builds temporary file names from a seed and recognises them by the same form.
 */
#include "temporary_name.h"

namespace updater {

std::string TemporaryName(std::uint64_t seed, const TemporaryNameForm& form) {
  static std::uint64_t counter = 0;
  // The counter gives repeated calls with one seed different starting states, so a caller can try
  // again after a name clash.
  std::uint64_t state = seed ^ (++counter * 0x9E3779B97F4A7C15u);
  std::string name(form.prefix);
  for (std::size_t count = 0; count < form.tagLength; ++count) {
    // A step of xorshift for each character of the tag.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name += form.alphabet[state % form.alphabet.size()];
  }
  name += form.suffix;
  return name;
}

bool IsTemporaryName(std::string_view name, const TemporaryNameForm& form) {
  if (!name.starts_with(form.prefix) || !name.ends_with(form.suffix)) return false;
  const std::string_view tag =
      name.substr(form.prefix.size(), name.size() - form.prefix.size() - form.suffix.size());
  // Both length and alphabet must match, so a longer tag or an upper-case letter fails the host
  // form.
  return tag.size() == form.tagLength &&
         tag.find_first_not_of(form.alphabet) == std::string_view::npos;
}

}  // namespace updater
