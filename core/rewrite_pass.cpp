#include "rewrite_pass.h"

#include <optional>
#include <string>

#include "colours.h"
#include "screen_kit.h"

namespace updater {

namespace {

constexpr int kOldLineRow = 10;
constexpr int kNewLineRow = 12;

constexpr std::string_view kOldLabel = "Old Line: ";
constexpr std::string_view kNewLabel = "New Line: ";

// `row` shows the label, clearWidth blanks and a line end; then the label again and
// the line. Only clearWidth cells after the label are blanked: a longer earlier line
// keeps its tail on screen, as users of the progress box have always seen it. The
// label and blanks come as one text, `labelAndBlanks`.
void ShowLine(const UpdaterProfile& profile, Console& console, int row,
              std::string_view labelAndBlanks, std::size_t labelSize, std::string_view start,
              std::string_view rest) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  const int textColumn = console.TextColumn() + static_cast<int>(labelSize);
  const std::size_t width = labelAndBlanks.size() - labelSize;
  if (row >= kScrollRows || textColumn > kColumns ||
      textColumn + static_cast<int>(width) > kColumns + 1) {
    // The blanks wrap or the rows scroll: every step as it stands.
    console.WriteLine(labelAndBlanks);
    console.MoveTo(row, profile.progressColumn);
    console.WriteText(labelAndBlanks.substr(0, labelSize));
    if (!start.empty()) console.WriteText(start);
    console.WriteLine(rest);
    return;
  }
  // All in one row, nothing scrolls: writing the label a second time, and blanks that
  // the line's first characters cover at once, would change no cell.
  // Only the first `width` characters can cover blanks: the rest of the line goes unread.
  std::size_t covered = Console::PlainRunLength(start.substr(0, width));
  if (covered == start.size()) covered += Console::PlainRunLength(rest.substr(0, width - covered));
  console.WriteText(labelAndBlanks.substr(0, labelSize));
  if (covered < width) {
    console.MoveTo(row, textColumn + static_cast<int>(covered));
    console.WriteText(labelAndBlanks.substr(labelSize + covered));
  }
  console.MoveTo(row, textColumn);
  if (!start.empty()) console.WriteText(start);
  console.WriteLine(rest);
}

bool IsConferenceLineOf(const LineRule& rule, const ConferenceMap& map, std::string_view line,
                        std::uint64_t lineNumber) {
  try {
    return rule.IsConferenceLine(line);
  } catch (const Failure& failure) {
    // Nothing can match with an empty map: the line is copied like any other.
    if (map.recordCount() == 0) return false;
    throw LineFailure(failure, lineNumber);
  }
}

}  // namespace

std::optional<RebuiltLine> RenumberLine(const LineRule& rule, const ConferenceMap& map,
                                        std::string_view line) {
  // With an empty map no record is ever tried, so the line's numbers are never read.
  if (map.recordCount() == 0) return std::nullopt;
  const LineReading reading = rule.Read(line);
  if (!reading.wantedOldNumber) return std::nullopt;
  const std::optional<ConfMapRecord> record = map.FindFirstWithOldNumber(*reading.wantedOldNumber);
  if (!record) return std::nullopt;
  return rule.RewriteLine(line, reading, *record);
}

PassCounts RunRewritePass(const LineRule& rule, const ConferenceMap& map, LineReader& input,
                          LineWriter& output, PassObserver& observer) {
  PassCounts counts;
  observer.PassStarted();
  while (!input.AtEnd()) {
    const std::string_view line = input.ReadLine();
    ++counts.linesRead;
    if (!IsConferenceLineOf(rule, map, line, counts.linesRead)) {
      output.WriteLine(line);
      observer.LineCopied(line);
      continue;
    }
    observer.ConferenceLine(line);
    std::optional<RebuiltLine> rebuilt;
    try {
      rebuilt = RenumberLine(rule, map, line);
    } catch (const Failure& failure) {
      throw LineFailure(failure, counts.linesRead);
    }
    if (!rebuilt) {
      // Kept as it was: leaving it out would lose the line from the user's file.
      output.WriteLine(line);
      ++counts.keptUnlisted;
      observer.LineCopied(line);
      continue;
    }
    output.WriteLine(rebuilt->start(), rebuilt->rest);
    ++counts.renumbered;
    observer.LineRebuilt(*rebuilt);
  }
  observer.PassFinished(counts);
  return counts;
}

ProgressRows::ProgressRows(const UpdaterProfile& profile, Console& console)
    : profile_(profile), console_(console) {
  const std::string blanks(static_cast<std::size_t>(profile.clearWidth), ' ');
  oldLabelAndBlanks_ = std::string(kOldLabel) + blanks;
  newLabelAndBlanks_ = std::string(kNewLabel) + blanks;
}

void ProgressRows::PassStarted() {
  DrawBackdrop(console_, profile_.backdropTitle);
  DrawBox(console_, profile_.progressBox);
}

void ProgressRows::ConferenceLine(std::string_view line) {
  ShowLine(profile_, console_, kOldLineRow, oldLabelAndBlanks_, kOldLabel.size(), {}, line);
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    console_.PresentNow();
  }
}

void ProgressRows::LineRebuilt(const RebuiltLine& rebuilt) {
  ShowLine(profile_, console_, kNewLineRow, newLabelAndBlanks_, kNewLabel.size(), rebuilt.start(),
           rebuilt.rest);
}

void ProgressRows::PassFinished(const PassCounts&) {
  console_.PresentNow();
}

void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, {13, 9, 69, 15, kWhite, kLightBlue});
  PrintCentered(console, 10, kWhite, kLightBlue, profile.savedMessage);
  PrintCentered(console, 12, kYellow, kLightBlue,
                std::string(directoryText) + std::string(profile.outputDisplayName));
  PrintCentered(console, 14, kWhite, kLightBlue, profile.copyAdvice);
  PrintCentered(console, 25, 0, 7, "Hit Any Key to Continue");
  WaitAnyKey(console);
}

}  // namespace updater
