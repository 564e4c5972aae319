#include "rewrite_pass.h"

#include <algorithm>
#include <cstring>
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

constexpr std::size_t kLabelSize = kOldLabel.size();
static_assert(kNewLabel.size() == kLabelSize);

// `row` shows the label, clearWidth blanks and a line end; then the label again and
// the line. Only clearWidth cells after the label are blanked: a longer earlier line
// keeps its tail on screen, as users of the progress box have always seen it. The
// label and blanks come as one text, `labelAndBlanks`.
void ShowLine(const UpdaterProfile& profile, Console& console, int row,
              std::string_view labelAndBlanks, std::string_view start, std::string_view rest) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  console.WriteLine(labelAndBlanks);
  console.MoveTo(row, profile.progressColumn);
  console.WriteText(labelAndBlanks.substr(0, kLabelSize));
  if (!start.empty()) console.WriteText(start);
  console.WriteLine(rest);
}

LineJudgement JudgeLineOf(const LineRule& rule, const ConferenceMap& map, std::string_view line,
                          std::uint64_t lineNumber) {
  try {
    return rule.Judge(line);
  } catch (const Failure& failure) {
    // Nothing can match with an empty map: the line is copied like any other.
    if (map.recordCount() == 0) return {};
    throw LineFailure(failure, lineNumber);
  }
}

}  // namespace

std::optional<RebuiltLine> RenumberLine(const LineRule& rule, const ConferenceMap& map,
                                        std::string_view line, const LineJudgement& judged) {
  // With an empty map no record is ever tried, so the line's numbers are never read.
  if (map.recordCount() == 0) return std::nullopt;
  const LineReading reading = rule.ReadJudged(line, judged);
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
    const LineJudgement judged = JudgeLineOf(rule, map, line, counts.linesRead);
    if (!judged.conference) {
      output.WriteLine(line);
      observer.LineCopied(line);
      continue;
    }
    observer.ConferenceLine(line);
    std::optional<RebuiltLine> rebuilt;
    try {
      rebuilt = RenumberLine(rule, map, line, judged);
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
    : profile_(profile),
      console_(console),
      column_(std::clamp(profile.progressColumn, 1, kColumns)),
      room_(static_cast<std::size_t>(kColumns + 1 - column_)) {
  const std::string blanks(static_cast<std::size_t>(profile.clearWidth), ' ');
  old_.row = kOldLineRow;
  old_.labelAndBlanks = std::string(kOldLabel) + blanks;
  new_.row = kNewLineRow;
  new_.labelAndBlanks = std::string(kNewLabel) + blanks;
  for (KeptRow* kept : {&old_, &new_})
    kept->labelAndBlanks.copy(kept->characters.data(), kLabelSize);
}

// A pass ended by a failure leaves its last lines on the screen that tells of it.
ProgressRows::~ProgressRows() {
  if (keeping_) console_.KeepCellsLater(nullptr);
}

void ProgressRows::PassStarted() {
  DrawBackdrop(console_, profile_.backdropTitle);
  DrawBox(console_, profile_.progressBox);
  // Rows whose label and blanks alone would wrap are written step by step.
  if (kLabelSize + static_cast<std::size_t>(profile_.clearWidth) <= room_) {
    console_.KeepCellsLater(this);
    keeping_ = true;
  }
}

// The steps of ShowLine leave a row that holds the line and its blanks whole, without
// a code the console acts on, as its characters alone: those are kept for later.
void ProgressRows::Show(KeptRow& kept, std::string_view start, std::string_view rest) {
  const std::size_t size = start.size() + rest.size();
  if (!keeping_ || kLabelSize + size > room_ || !Console::IsPlainText(start) ||
      !Console::IsPlainText(rest)) {
    ShowLine(profile_, console_, kept.row, kept.labelAndBlanks, start, rest);
    return;
  }
  char* const line = kept.characters.data() + kLabelSize;
  if (!start.empty()) std::memcpy(line, start.data(), start.size());
  if (!rest.empty()) std::memcpy(line + start.size(), rest.data(), rest.size());
  const std::size_t width = kept.labelAndBlanks.size();
  if (kLabelSize + size < width) std::memset(line + size, ' ', width - kLabelSize - size);
  kept.due = std::max({kept.due, kLabelSize + size, width});
  console_.SetColour(kWhite, kLightBlue);
  console_.MoveTo(kept.row + 1, 1);
  console_.LaterCellsChanged();
}

void ProgressRows::Lay(ScreenState& screen) noexcept {
  for (KeptRow* kept : {&old_, &new_}) {
    Cell* const cells = &screen.At(kept->row, column_);
    for (std::size_t i = 0; i < kept->due; ++i) {
      cells[i] = {static_cast<std::uint8_t>(kept->characters[i]), Attribute(kWhite, kLightBlue)};
    }
    kept->due = 0;
  }
}

void ProgressRows::ConferenceLine(std::string_view line) {
  Show(old_, {}, line);
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    console_.PresentNow();
  }
}

void ProgressRows::LineRebuilt(const RebuiltLine& rebuilt) {
  Show(new_, rebuilt.start(), rebuilt.rest);
}

void ProgressRows::PassFinished(const PassCounts&) {
  console_.PresentNow();
  if (keeping_) console_.KeepCellsLater(nullptr);
  keeping_ = false;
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
