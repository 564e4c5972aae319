#include "pass_screens.h"

#include <string>

#include "screen_kit.h"
#include "screen_layout.h"

namespace updater {

namespace {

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

}  // namespace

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
  DrawBox(console, kFinalBox);
  PrintCentered(console, kSavedMessageRow, kWhite, kLightBlue, profile.savedMessage);
  PrintCentered(console, kNewFileRow, kYellow, kLightBlue,
                std::string(directoryText) + std::string(profile.outputDisplayName));
  PrintCentered(console, kCopyAdviceRow, kWhite, kLightBlue, profile.copyAdvice);
  PrintCentered(console, kStatusRow, kBlack, kLightGrey, kAnyKeyHint);
  WaitAnyKey(console);
}

}  // namespace updater
