#include "rewrite_pass.h"

#include <optional>
#include <string>

#include "screen_kit.h"

namespace updater {

namespace {

constexpr int kOldLineRow = 10;
constexpr int kNewLineRow = 12;
constexpr int kWhite = 15;
constexpr int kLightBlue = 9;

// Blanks only clearWidth cells after the label: a longer earlier line keeps its
// tail on screen, as users of the progress box have always seen it.
void ShowLine(const UpdaterProfile& profile, Console& console, int row, std::string_view blanks,
              std::string_view label, std::string_view start, std::string_view rest) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  console.WriteText(label);
  const int textColumn = profile.progressColumn + static_cast<int>(label.size());
  const bool inOneRow = console.TextColumn() == textColumn &&
                        textColumn + static_cast<int>(blanks.size()) <= kColumns + 1;
  console.WriteLine(blanks);
  // Unless the row scrolled, the label is still there: writing it again would change
  // no cell.
  if (inOneRow && console.Row() == row + 1) {
    console.MoveTo(row, textColumn);
  } else {
    console.MoveTo(row, profile.progressColumn);
    console.WriteText(label);
  }
  console.SetColour(kWhite, kLightBlue);
  console.WriteText(start);
  console.WriteLine(rest);
}

}  // namespace

PassCounts RunRewritePass(const LineRule& rule, const ConferenceMap& map, LineReader& input,
                          LineWriter& output, PassObserver& observer) {
  PassCounts counts;
  observer.PassStarted();
  while (!input.AtEnd()) {
    const std::string_view line = input.ReadLine();
    ++counts.linesRead;
    if (!rule.IsConferenceLine(line)) {
      output.WriteLine(line);
      continue;
    }
    observer.ConferenceLine(line);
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
      ++counts.keptUnlisted;
      continue;
    }
    const RebuiltLine rebuilt = rule.RewriteLine(line, reading, *record);
    output.WriteLine(rebuilt.start(), rebuilt.rest);
    ++counts.renumbered;
    observer.LineRebuilt(rebuilt);
  }
  observer.PassFinished(counts);
  return counts;
}

void ProgressRows::PassStarted() {
  DrawBackdrop(console_, profile_.backdropTitle);
  DrawBox(console_, profile_.progressBox);
}

void ProgressRows::ConferenceLine(std::string_view line) {
  ShowLine(profile_, console_, kOldLineRow, blanks_, "Old Line: ", {}, line);
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    console_.PresentNow();
  }
}

void ProgressRows::LineRebuilt(const RebuiltLine& rebuilt) {
  ShowLine(profile_, console_, kNewLineRow, blanks_, "New Line: ", rebuilt.start(), rebuilt.rest);
}

void ProgressRows::PassFinished(const PassCounts&) {
  console_.PresentNow();
}

void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, {13, 9, 69, 15, kWhite, kLightBlue});
  PrintCentered(console, 10, kWhite, kLightBlue, profile.savedMessage);
  PrintCentered(console, 12, 14, kLightBlue,
                std::string(directoryText) + std::string(profile.outputDisplayName));
  PrintCentered(console, 14, kWhite, kLightBlue, profile.copyAdvice);
  PrintCentered(console, 25, 0, 7, "Hit Any Key to Continue");
  WaitAnyKey(console);
}

}  // namespace updater
