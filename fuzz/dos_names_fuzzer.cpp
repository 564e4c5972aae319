// Any pattern against any name: matching agrees with a plain table matcher, "*" and "*.*"
// take every name, a name without wildcards takes itself in any letter case, and
// splitting keeps every byte but the separators. Input: pattern length, pattern, name.
#include <string>
#include <vector>

#include "dos_names.h"
#include "fuzz_input.h"

namespace updater {
namespace {

// Folds ASCII letters only and ignores the locale; a byte above 127 comes back unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string SwappedCase(std::string_view name) {
  std::string swapped(name);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = Upper(c);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

// matched[j]: the pattern so far takes the first j characters of the name.
bool TableMatch(std::string_view pattern, std::string_view name) {
  // One slot more than the name has characters: slot 0 stands for the empty prefix, so an empty
  // pattern takes only an empty name.
  std::vector<bool> matched(name.size() + 1, false);
  matched[0] = true;
  for (const char p : pattern) {
    // Slot 0 stays false for anything but a star, since "?" and a literal each use up one
    // character.
    std::vector<bool> next(name.size() + 1, false);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        // A star takes nothing (matched[j]) or one character more (next[j - 1]), so j must rise.
        // With "a*" on "abc", "a" sets only slot 1; the star keeps it and spreads to slots 2 and
        // 3, a match.
        next[j] = matched[j] || (j > 0 && next[j - 1]);
      } else if (j > 0) {
        next[j] = matched[j - 1] && (p == '?' || Upper(p) == Upper(name[j - 1]));
      }
    }
    matched.swap(next);
  }
  return matched[name.size()];
}

// A closing ".*" may also stand for no extension at all: "a.*" takes "a" because the name has no
// dot and "a" alone matches.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  return TableMatch(pattern, name) ||
         (pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
          TableMatch(pattern.substr(0, pattern.size() - 2), name));
}

void Run(FuzzInput& input) {
  const std::string_view pattern = input.Bytes(static_cast<std::size_t>(input.Number(0, 255)));
  const std::string_view name = input.Rest();
  Check(MatchesDosPattern(pattern, name) == ReferenceMatch(pattern, name), "a wrong match");
  Check(MatchesDosPattern("*", name) && MatchesDosPattern("*.*", name), "* misses a name");
  if (!HasWildcards(name)) {
    const std::string swapped = SwappedCase(name);
    Check(MatchesDosPattern(name, name) && MatchesDosPattern(swapped, name) &&
              EqualIgnoringCase(swapped, name),
          "a name does not take itself");
  }
  // Joining the components without separators must give the name without them: "a\\b/c" has to
  // yield "abc", in order.
  const DosName split = SplitDosName(name);
  std::string joined;
  for (const std::string& component : split.components) {
    Check(!component.empty() && component.find_first_of("\\/") == std::string::npos,
          "an empty component, or one with a separator");
    joined += component;
  }
  std::string unseparated;
  for (const char c : name) {
    if (c != '\\' && c != '/') unseparated += c;
  }
  Check(joined == unseparated, "splitting loses or adds bytes");
  // The empty test comes first because name[0] is not there to read in an empty name.
  Check(split.absolute == (!name.empty() && (name[0] == '\\' || name[0] == '/')),
        "absolute when not led by a separator, or the other way");
  Check(RenderHostDirectory(name).starts_with('\\'), "a host directory shown without a \\");
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updater::FuzzInput input(data, size);
  updater::Run(input);
  return 0;
}
