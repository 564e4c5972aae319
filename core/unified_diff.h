#pragma once
// The changes of a rewrite pass as a unified diff, written while the pass runs. The
// pass writes exactly one line for each line it reads, so a hunk is a run of lines of
// the file, the same run on both sides; a look-ahead at the lines still to come tells
// where a hunk ends before its header goes out. Only the context lines before a
// change are kept, so memory does not grow with the file or with a hunk.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rewrite_pass.h"

namespace updater {

// Lines of context on each side of a change.
inline constexpr int kDiffContext = 3;

// One line of the pass as the diff sees it: whether its text changes, and how many
// diff lines each side takes. A lone LF stays inside a line read as DOS text; the
// diff starts a new line of its own there, as every Unix tool would.
struct LineChange {
  bool changed = false;
  std::uint64_t oldRows = 1;
  std::uint64_t newRows = 1;
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

// The change from the line read to the line written in its place (start, then rest).
LineChange ChangeOf(std::string_view before, std::string_view afterStart,
                    std::string_view afterRest);

// The next line the pass has not yet reached, judged ahead of it; nothing past the
// last line. Called in file order, at most once per line.
using DiffLookAhead = std::function<std::optional<LineChange>()>;
// Takes the diff's text piece by piece.
using DiffOutput = std::function<void(std::string_view)>;

// Writes the headers before the first hunk (nothing at all when no line changes),
// then each hunk with kDiffContext lines of context; hunks whose context would touch
// or overlap are one hunk. Lines end in LF; the texts go out byte for byte.
class UnifiedDiff final : public PassObserver {
 public:
  UnifiedDiff(std::string oldName, std::string newName, DiffLookAhead lookAhead, DiffOutput output);

  // The next line of the pass: read as `before`, written as `afterStart` + `afterRest`.
  // Throws Failure when the look-ahead told of other lines than the pass meets (the
  // file changed between the two readings).
  void Line(std::string_view before, std::string_view afterStart, std::string_view afterRest);

  void ConferenceLine(std::string_view line) override;
  void LineRebuilt(const RebuiltLine& rebuilt) override;
  void LineCopied(std::string_view line) override;
  // Throws Failure when the last hunk was promised lines that never came.
  void PassFinished(const PassCounts& counts) override;

 private:
  void OpenHunk(const LineChange& change);
  void WriteLines(char mark, std::string_view start, std::string_view rest);
  void KeepAsContext(std::string_view line);

  std::string oldName_;
  std::string newName_;
  DiffLookAhead lookAhead_;
  DiffOutput output_;
  std::string_view conferenceLine_;  // the line read, until it is rebuilt
  std::uint64_t linesSeen_ = 0;      // lines of the pass so far
  std::uint64_t linesAhead_ = 0;     // lines the look-ahead has judged
  std::uint64_t oldRows_ = 0;        // diff lines of each side before the current line
  std::uint64_t newRows_ = 0;
  std::uint64_t hunkLinesLeft_ = 0;  // lines of the pass the open hunk still takes
  std::uint64_t hunkOldRowsLeft_ = 0;
  std::uint64_t hunkNewRowsLeft_ = 0;
  bool headersWritten_ = false;
  // The unchanged lines since the last hunk, the newest kDiffContext of them.
  std::array<std::string, kDiffContext> context_;
  std::size_t contextCount_ = 0;
  std::size_t contextNext_ = 0;
  std::string text_;  // the diff lines of one line of the pass, sent at once
};

}  // namespace updater
