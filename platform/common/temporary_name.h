#pragma once
// The name a new file is written under until it is complete. Only these programs use
// it, so a name of this pattern that no live writer holds is a dead run's leftover.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kTemporaryPrefix = ".conference-update-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// A family of such names: the prefix, a tag of `tagLength` characters of `alphabet`,
// the suffix.
struct TemporaryNameForm {
  std::string_view prefix;
  std::size_t tagLength;
  std::string_view alphabet;
  std::string_view suffix;
};
inline constexpr TemporaryNameForm kHostTemporaryNames{
    kTemporaryPrefix, 8, "0123456789abcdefghijklmnopqrstuvwxyz", kTemporarySuffix};

// A name of the form with a tag drawn from `seed`; the caller's exclusive create, not
// the tag, makes it unique.
std::string TemporaryName(std::uint64_t seed, const TemporaryNameForm& form = kHostTemporaryNames);
// Exactly the names TemporaryName makes in that form, letter case included.
bool IsTemporaryName(std::string_view name, const TemporaryNameForm& form = kHostTemporaryNames);

}  // namespace updater
