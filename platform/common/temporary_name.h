#pragma once
// The name a new file is written under until it is complete. Only these programs use
// it, so a name of this pattern that no live writer holds is a dead run's leftover.

#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kTemporaryPrefix = ".conference-update-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// A name of the pattern with a tag drawn from `seed`; the caller's exclusive create,
// not the tag, makes it unique.
std::string TemporaryName(std::uint64_t seed);
// Exactly the names TemporaryName makes, letter case included.
bool IsTemporaryName(std::string_view name);

}  // namespace updater
