#pragma once
// The command line as DOS hands it over: the command tail in the program segment
// prefix, split into arguments as the C runtimes of DOS split it. Pure.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// Where the tail lies in the program segment prefix, and how many bytes it spans.
inline constexpr std::uint32_t kCommandTailOffset = 0x80;
inline constexpr std::size_t kCommandTailSize = 128;

// The text of a command tail: its length byte, then the text, then a carriage return.
// The text ends at that return or after as many bytes as the length byte says,
// whichever comes first, and never runs past the bytes given.
std::string CommandTailText(std::span<const std::uint8_t> tail);

// Blanks and tabs separate the arguments; double quotes group blanks into one and are
// dropped, so "" is an empty argument. A backslash is a path separator here, never an
// escape: "C:\CORVAN\" stays one argument ending in a backslash.
std::vector<std::string> SplitCommandTail(std::string_view text);

}  // namespace updater
