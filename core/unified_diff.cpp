#include "unified_diff.h"

#include <algorithm>
#include <utility>

#include "failure.h"

namespace updater {

namespace {

// The look-ahead and the pass read the file apart; they disagree only when it changed.
constexpr const char* kFileChanged = "File changed while read";

std::uint64_t Rows(std::string_view text) {
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// "5" for one line, "5,3" for three, as diff writes a range.
std::string Range(std::uint64_t start, std::uint64_t count) {
  std::string text = std::to_string(start);
  if (count != 1) text.append(",").append(std::to_string(count));
  return text;
}

// Each diff line of `piece` behind `mark`; the last one is left open.
void AppendMarked(std::string& text, char mark, std::string_view piece) {
  for (std::size_t lineFeed; (lineFeed = piece.find('\n')) != std::string_view::npos;) {
    text.append(piece.substr(0, lineFeed)).append(1, '\n').append(1, mark);
    piece.remove_prefix(lineFeed + 1);
  }
  text.append(piece);
}

}  // namespace

LineChange ChangeOf(std::string_view before, std::string_view afterStart,
                    std::string_view afterRest) {
  LineChange change;
  change.oldRows = Rows(before);
  const bool copied =
      afterStart.empty() && afterRest.data() == before.data() && afterRest.size() == before.size();
  change.changed =
      !copied && (before.size() != afterStart.size() + afterRest.size() ||
                  !before.starts_with(afterStart) || before.substr(afterStart.size()) != afterRest);
  change.newRows = change.changed ? Rows(afterStart) + Rows(afterRest) - 1 : change.oldRows;
  return change;
}

UnifiedDiff::UnifiedDiff(std::string oldName, std::string newName, DiffLookAhead lookAhead,
                         DiffOutput output)
    : oldName_(std::move(oldName)),
      newName_(std::move(newName)),
      lookAhead_(std::move(lookAhead)),
      output_(std::move(output)) {}

void UnifiedDiff::Line(std::string_view before, std::string_view afterStart,
                       std::string_view afterRest) {
  ++linesSeen_;
  const LineChange change = ChangeOf(before, afterStart, afterRest);
  if (hunkLinesLeft_ == 0 && change.changed) OpenHunk(change);
  if (hunkLinesLeft_ == 0) {
    KeepAsContext(before);
  } else {
    if (change.oldRows > hunkOldRowsLeft_ || change.newRows > hunkNewRowsLeft_) {
      throw Failure(kFileChanged);
    }
    hunkOldRowsLeft_ -= change.oldRows;
    hunkNewRowsLeft_ -= change.newRows;
    if (change.changed) {
      WriteLines('-', {}, before);
      WriteLines('+', afterStart, afterRest);
    } else {
      WriteLines(' ', {}, before);
    }
    if (--hunkLinesLeft_ == 0 && (hunkOldRowsLeft_ != 0 || hunkNewRowsLeft_ != 0)) {
      throw Failure(kFileChanged);
    }
  }
  oldRows_ += change.oldRows;
  newRows_ += change.newRows;
}

// Pre: the current line changes and no hunk is open. Judges the lines after it until
// more than twice the context lies unchanged after the last change, or the file ends.
void UnifiedDiff::OpenHunk(const LineChange& change) {
  // The look-ahead must not have passed this line: it would have seen no change here.
  if (linesAhead_ >= linesSeen_) throw Failure(kFileChanged);
  while (linesAhead_ < linesSeen_) {
    if (!lookAhead_()) throw Failure(kFileChanged);
    ++linesAhead_;
  }
  std::uint64_t contextRows = 0;
  for (std::size_t k = 0; k < contextCount_; ++k) contextRows += Rows(context_[k]);
  hunkLinesLeft_ = 1;
  hunkOldRowsLeft_ = change.oldRows;
  hunkNewRowsLeft_ = change.newRows;
  // The unchanged lines since the last change: all of them, and the first few alone.
  std::uint64_t runLines = 0;
  std::uint64_t runRows = 0;
  std::uint64_t runContextRows = 0;
  while (runLines <= 2 * kDiffContext) {
    const std::optional<LineChange> next = lookAhead_();
    if (!next) break;
    ++linesAhead_;
    if (next->changed) {
      hunkLinesLeft_ += runLines + 1;
      hunkOldRowsLeft_ += runRows + next->oldRows;
      hunkNewRowsLeft_ += runRows + next->newRows;
      runLines = runRows = runContextRows = 0;
      continue;
    }
    ++runLines;
    runRows += next->oldRows;
    if (runLines <= kDiffContext) runContextRows += next->oldRows;
  }
  hunkLinesLeft_ += std::min<std::uint64_t>(runLines, kDiffContext);
  hunkOldRowsLeft_ += runContextRows;
  hunkNewRowsLeft_ += runContextRows;

  if (!headersWritten_) {
    headersWritten_ = true;
    output_("--- " + oldName_ + "\n+++ " + newName_ + "\n");
  }
  output_("@@ -" + Range(oldRows_ - contextRows + 1, contextRows + hunkOldRowsLeft_) + " +" +
          Range(newRows_ - contextRows + 1, contextRows + hunkNewRowsLeft_) + " @@\n");
  const std::size_t oldest = (contextNext_ + kDiffContext - contextCount_) % kDiffContext;
  for (std::size_t k = 0; k < contextCount_; ++k) {
    WriteLines(' ', {}, context_[(oldest + k) % kDiffContext]);
  }
  contextCount_ = 0;
}

void UnifiedDiff::WriteLines(char mark, std::string_view start, std::string_view rest) {
  text_.assign(1, mark);
  AppendMarked(text_, mark, start);
  AppendMarked(text_, mark, rest);
  text_.append(1, '\n');
  output_(text_);
}

void UnifiedDiff::KeepAsContext(std::string_view line) {
  context_[contextNext_].assign(line);
  contextNext_ = (contextNext_ + 1) % kDiffContext;
  contextCount_ = std::min<std::size_t>(contextCount_ + 1, kDiffContext);
}

void UnifiedDiff::ConferenceLine(std::string_view line) {
  conferenceLine_ = line;
}

void UnifiedDiff::LineRebuilt(const RebuiltLine& rebuilt) {
  Line(conferenceLine_, rebuilt.start(), rebuilt.rest);
}

void UnifiedDiff::LineCopied(std::string_view line) {
  Line(line, {}, line);
}

void UnifiedDiff::PassFinished(const PassCounts&) {
  if (hunkLinesLeft_ != 0) throw Failure(kFileChanged);
}

}  // namespace updater
