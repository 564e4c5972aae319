// Any file's preview, applied as patch applies a unified diff with no fuzz, gives the
// pass's new file byte for byte; no output exactly when the new file is the file read.
// Input: the rule (one byte), the readings' chunk size (one byte), then the file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "fuzz_input.h"
#include "memory_file_system.h"
#include "unified_diff.h"

namespace updater {
namespace {

constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// The bytes split after each LF.
std::vector<std::string_view> Rows(std::string_view bytes) {
  std::vector<std::string_view> rows;
  while (!bytes.empty()) {
    const std::size_t lineFeed = bytes.find('\n');
    const std::size_t size = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    rows.push_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return rows;
}

std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool Take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// "5" or "5,3": the first row and the count.
std::optional<std::pair<std::uint64_t, std::uint64_t>> TakeRange(std::string_view& text) {
  const std::optional<std::uint64_t> first = TakeNumber(text);
  if (!first) return std::nullopt;
  if (!Take(text, ",")) return std::make_pair(*first, std::uint64_t{1});
  const std::optional<std::uint64_t> count = TakeNumber(text);
  if (!count) return std::nullopt;
  return std::make_pair(*first, *count);
}

// `old` with the hunks of `diff` applied, each at the rows its line names, every
// context and removed row matching; nothing when the diff does not fit.
std::optional<std::string> Apply(std::string_view old, std::string_view diff) {
  if (diff.empty()) return std::string(old);
  if (!Take(diff, "--- old.cfg\n+++ new.cfg\n")) return std::nullopt;
  const std::vector<std::string_view> rows = Rows(old);
  std::string out;
  std::size_t used = 0;
  while (!diff.empty()) {
    if (!Take(diff, "@@ -")) return std::nullopt;
    const auto oldRange = TakeRange(diff);
    if (!oldRange || !Take(diff, " +")) return std::nullopt;
    const auto newRange = TakeRange(diff);
    if (!newRange || !Take(diff, " @@\n")) return std::nullopt;
    auto [oldLeft, newLeft] = std::make_pair(oldRange->second, newRange->second);
    const std::uint64_t start = oldLeft == 0 ? oldRange->first : oldRange->first - 1;
    if (start < used || start > rows.size()) return std::nullopt;
    for (; used < start; ++used) out += rows[used];
    while (oldLeft > 0 || newLeft > 0) {
      if (diff.empty()) return std::nullopt;
      const char mark = diff.front();
      const std::size_t lineFeed = diff.find('\n');
      if (lineFeed == std::string_view::npos) return std::nullopt;
      std::string_view row = diff.substr(1, lineFeed);
      diff.remove_prefix(lineFeed + 1);
      if (Take(diff, kNoNewline)) row.remove_suffix(1);
      if (mark == '+') {
        if (newLeft-- == 0) return std::nullopt;
        out += row;
        continue;
      }
      if (mark != ' ' && mark != '-') return std::nullopt;
      if (oldLeft-- == 0 || used == rows.size() || rows[used] != row) return std::nullopt;
      ++used;
      if (mark == ' ') {
        if (newLeft-- == 0) return std::nullopt;
        out += row;
      }
    }
  }
  for (; used < rows.size(); ++used) out += rows[used];
  return out;
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace updater;
  using testing::MemoryInputFile;
  FuzzInput input(data, size);
  constexpr LineRuleKind kRules[] = {LineRuleKind::ConfLinkRule, LineRuleKind::ConfNumberRule,
                                     LineRuleKind::AreaNumberRule};
  const LineRule& rule = RuleFor(kRules[input.Number(0, 2)]);
  const auto chunk = static_cast<std::size_t>(input.Number(1, 64));
  const std::string bytes(input.Rest());
  // Small numbers to small numbers, so that short lines renumber.
  std::string records;
  for (int old = -1; old <= 12; ++old) {
    for (const int number : {old, (old * 7 + 3) % 100}) {
      records += static_cast<char>(number & 0xFF);
      records += static_cast<char>((number >> 8) & 0xFF);
    }
  }
  const ConferenceMap map = ConferenceMap::FromBytes(records);

  MemoryInputFile passReading(bytes, chunk);
  MemoryInputFile aheadReading(bytes, chunk);
  MemoryInputFile oldReading(bytes, chunk);
  LineReader reader(passReading);
  PassAhead ahead(rule, map, aheadReading,
                  [&] { return std::make_unique<MemoryInputFile>(bytes, chunk); });
  std::string diff;
  UnifiedDiff observer("old.cfg", "new.cfg", reader, ahead, oldReading,
                       [&diff](std::string_view text) { diff += text; });
  testing::MemoryOutputFile newFile;
  LineWriter writer(newFile);
  try {
    RunRewritePass(rule, map, reader, writer, observer);
  } catch (const Failure& failure) {
    // A number the rule refuses stops the pass and the preview alike.
    Check(failure.message() != "File changed while read", "the readings disagree");
    return 0;
  }
  writer.Flush();
  Check(diff.empty() == (newFile.bytes == bytes), "no output, yet the new file differs");
  Check(Apply(bytes, diff) == newFile.bytes, "the diff does not give the new file");
  return 0;
}
