#include "rewrite_pass.h"

#include <optional>
#include <string>

#include "line_rules.h"
#include "screen_kit.h"

namespace updater {

namespace {

constexpr int kOldLineRow = 10;
constexpr int kNewLineRow = 12;

// Blanks only clearWidth cells after the label: a longer earlier line keeps its
// tail on screen, as users of the progress box have always seen it.
void ShowLine(const UpdaterProfile& profile, Console& console, int row, std::string_view label,
              std::string_view line) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(15, 9);
  console.WriteText(label);
  console.WriteLine(std::string(static_cast<std::size_t>(profile.clearWidth), ' '));
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(15, 9);
  console.WriteText(label);
  console.WriteLine(line);
}

}  // namespace

void RunRewritePass(const UpdaterProfile& profile, Console& console, const ConferenceMap& map,
                    LineReader& input, LineWriter& output) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, profile.progressBox);
  const LineRule& rule = RuleFor(profile.lineRule);
  while (!input.AtEnd()) {
    const std::string line = input.ReadLine();
    if (!rule.IsConferenceLine(line)) {
      output.WriteLine(line);
      continue;
    }
    ShowLine(profile, console, kOldLineRow, "Old Line: ", line);
    // With an empty map no record is ever tried, so the line's numbers are never read.
    std::optional<ConfMapRecord> record;
    LineReading reading;
    if (map.recordCount() > 0) {
      reading = rule.Read(line);
      if (reading.wantedOldNumber) record = map.FindFirstWithOldNumber(*reading.wantedOldNumber);
    }
    if (!record) {
      // Kept as it was: leaving it out would lose the line from the user's file.
      output.WriteLine(line);
      continue;
    }
    const std::string rebuilt = rule.RewriteLine(line, reading, *record);
    output.WriteLine(rebuilt);
    ShowLine(profile, console, kNewLineRow, "New Line: ", rebuilt);
  }
}

void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, {13, 9, 69, 15, 15, 9});
  PrintCentered(console, 10, 15, 9, profile.savedMessage);
  PrintCentered(console, 12, 14, 9,
                std::string(directoryText) + std::string(profile.outputDisplayName));
  PrintCentered(console, 14, 15, 9, profile.copyAdvice);
  PrintCentered(console, 25, 0, 7, "Hit Any Key to Continue");
  WaitAnyKey(console);
}

}  // namespace updater
