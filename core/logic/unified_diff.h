#pragma once
// The changes of a rewrite pass as a unified diff of the file read and the new file,
// both taken as bytes split after each LF (a diff line, "row", may hold CRs), written
// while the pass runs. A line the pass writes back exactly as its bytes lay in the
// file is unchanged; any other line is shown: rebuilt, or read with NULs, a lone CR,
// no line end or an end mark. A change takes in the lines up to the next whose bytes
// end in LF, so that each side of it is whole rows.
// The old side is a reading of the file's own bytes, so a Ctrl-Z and what follows it
// show as removed. A look-ahead, a second reading judged as the pass judges it, tells
// where a hunk ends before its header goes out. No line is held here: context rows
// come from the old side's reading, long lines go out in pieces.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conference_map.h"
#include "line_rules.h"
#include "rewrite_pass.h"
#include "text_file.h"

namespace updater {

// Rows of context on each side of a change.
inline constexpr int kDiffContext = 3;

// One line of the pass as the diff counts it, or the bytes after the last line (then
// changed, with nothing written for them).
struct DiffPiece {
  bool changed = false;
  std::uint64_t oldLineFeeds = 0;  // LFs among its bytes in the file
  std::uint64_t newLineFeeds = 0;  // LFs among the bytes written for it
  bool oldEndsInLineFeed = true;   // its bytes in the file end in LF
};

// The line `line` that lay in the file as `span`, written as `start` + `rest` + CR LF.
DiffPiece PieceOf(const LineSpan& span, std::string_view line, std::string_view start,
                  std::string_view rest);

// A file name as a diff header gives it: in double quotes with C escapes when it holds
// a control character or a double quote, as GNU diff writes such names; else as it is.
std::string HeaderName(std::string_view name);

// Another reading of the file to update, judged line by line as the pass will.
class PassAhead {
 public:
  // `again` opens one more reading, for the bytes after the last line when there are any.
  PassAhead(const LineRule& rule, const ConferenceMap& map, InputFile& file,
            std::function<std::unique_ptr<InputFile>()> again);
  // Goes on at the line of the pass that starts at `offset`, the lines before it unread.
  // Throws Failure when this reading has passed it already (the file changed).
  void SkipTo(std::uint64_t offset);
  // The next line; after the last one the bytes after it, if any; then nothing.
  std::optional<DiffPiece> Next();

 private:
  const LineRule& rule_;
  const ConferenceMap& map_;
  InputFile& file_;
  std::function<std::unique_ptr<InputFile>()> again_;
  LineReader reader_;
  std::uint64_t stop_ = 0;  // where the last line read or skipped stops
  bool finished_ = false;
};

// Takes the diff's text piece by piece.
using DiffOutput = std::function<void(std::string_view)>;

// The old side: the file's bytes read forward a buffer at a time, row by row.
class OldRows {
 public:
  explicit OldRows(InputFile& file);
  std::uint64_t Rows() const { return rows_; }
  std::uint64_t Offset() const { return passed_ + next_; }
  bool AtEnd();
  // Passes over up to `rows` rows and returns how many there were; with `output`, each
  // goes there behind `mark`, a last row without LF followed by GNU diff's marker line.
  std::uint64_t Pass(std::uint64_t rows, const DiffOutput* output, char mark);

 private:
  bool Fill();
  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t passed_ = 0;  // the bytes before the buffer's
  std::uint64_t rows_ = 0;
};

// Writes the headers before the first hunk (nothing at all when no line changes),
// then each hunk with kDiffContext rows of context; hunks whose context would touch
// or overlap are one hunk. Header and hunk lines end in LF, rows go out byte for byte.
// Every check that fails throws Failure "File changed while read": the readings did
// not see the same file.
class UnifiedDiff final : public PassObserver {
 public:
  // `pass` is the reader of the pass; `ahead` and `oldBytes` read the same file.
  UnifiedDiff(std::string_view oldName, std::string_view newName, const LineReader& pass,
              PassAhead& ahead, InputFile& oldBytes, DiffOutput output);

  void ConferenceLine(std::string_view line, LineFacts facts) override;
  void LineRebuilt(std::string_view start, std::string_view rest, LineFacts facts) override;
  void LineCopied(std::string_view line) override;
  void PassFinished(const PassCounts& counts) override;

 private:
  void Line(std::string_view line, std::string_view start, std::string_view rest);
  void Unchanged(std::uint64_t rows, std::uint64_t stop);
  void OpenHunk(const DiffPiece& first);
  void WriteOld(std::uint64_t rows);
  void WriteOldToEnd();
  void WriteNew(std::uint64_t rows, std::string_view start, std::string_view rest);
  void WriteMarked(std::string_view text);
  bool HunkOpen() const { return hunkOldLeft_ != 0 || hunkNewLeft_ != 0; }

  std::string headers_;
  const LineReader& pass_;
  PassAhead& ahead_;
  OldRows old_;
  DiffOutput output_;
  std::string_view conferenceLine_;  // the line read, until it is rebuilt
  std::uint64_t lineStart_ = 0;      // where the pass's next line starts
  std::uint64_t oldRows_ = 0;        // rows of each side before the current change
  std::uint64_t newRows_ = 0;
  // A change whose old bytes do not end in LF yet: its LFs on each side so far.
  bool inChange_ = false;
  std::uint64_t changeOldLineFeeds_ = 0;
  std::uint64_t changeNewLineFeeds_ = 0;
  std::uint64_t hunkOldLeft_ = 0;  // rows the open hunk still takes on each side
  std::uint64_t hunkNewLeft_ = 0;
};

}  // namespace updater
