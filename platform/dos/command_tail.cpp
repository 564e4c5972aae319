/*
 * Turns the raw bytes of a command tail into text, then text into arguments; neither function
 * keeps state between calls.
 */
#include "command_tail.h"

#include <algorithm>

namespace updater {

std::string CommandTailText(std::span<const std::uint8_t> tail) {
  if (tail.empty()) return {};
  // The span caps the length byte: 200 in a 128-byte tail gives 127.
  const std::size_t length = std::min<std::size_t>(tail[0], tail.size() - 1);
  std::string text;
  for (const std::uint8_t byte : tail.subspan(1, length)) {
    if (byte == '\r') break;
    text += static_cast<char>(byte);
  }
  return text;
}

std::vector<std::string> SplitCommandTail(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // a quote pair alone still makes an argument
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // A moved-from string has no specified content, so the clear that follows makes the next
      // argument start empty.
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace updater
