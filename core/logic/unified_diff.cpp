#include "unified_diff.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ascii.h"
#include "failure.h"

namespace updater {

namespace {

// The readings disagree only when the file changed between them.
constexpr const char* kFileChanged = "File changed while read";

#if defined(UPDATER_SMALL_HEAP)
constexpr std::size_t kBufferSize = 16 * 1024;  // a DOS program's heap is small
#else
constexpr std::size_t kBufferSize = 64 * 1024;
#endif

std::uint64_t LineFeeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// "5" for one row, "5,3" for three, "4,0" for none after row 4, as diff writes a range.
std::string Range(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return std::to_string(first - 1) + ",0";
  std::string text = std::to_string(first);
  if (count != 1) text.append(",").append(std::to_string(count));
  return text;
}

// The bytes of `file` from `from` to its end as the last piece of the old side.
std::optional<DiffPiece> TailPiece(InputFile& file, std::uint64_t from) {
  std::vector<char> buffer(kBufferSize);
  DiffPiece tail{true, 0, 0, false};
  bool any = false;
  std::uint64_t at = 0;
  for (std::size_t count; (count = file.Read(buffer.data(), buffer.size())) > 0; at += count) {
    const std::size_t skipped = at >= from ? 0 : std::min<std::uint64_t>(from - at, count);
    if (skipped == count) continue;
    tail.oldLineFeeds += LineFeeds({buffer.data() + skipped, count - skipped});
    tail.oldEndsInLineFeed = buffer[count - 1] == '\n';
    any = true;
  }
  if (!any) return std::nullopt;
  return tail;
}

// A piece together with the pieces after it up to one whose old bytes end in LF, or to
// the end of the file: whole rows on both sides.
struct Change {
  bool changed;
  std::uint64_t oldRows;
  std::uint64_t newRows;
};

Change ChangeFrom(PassAhead& ahead, const DiffPiece& first) {
  Change change{first.changed, first.oldLineFeeds, first.newLineFeeds};
  for (bool open = !first.oldEndsInLineFeed; open;) {
    const std::optional<DiffPiece> next = ahead.Next();
    if (!next) {
      ++change.oldRows;  // the file's last row, without LF
      break;
    }
    change.oldRows += next->oldLineFeeds;
    change.newRows += next->newLineFeeds;
    open = !next->oldEndsInLineFeed;
  }
  return change;
}

}  // namespace

DiffPiece PieceOf(const LineSpan& span, std::string_view line, std::string_view start,
                  std::string_view rest) {
  const bool crLf = span.end == LineEnd::kCrLf;
  DiffPiece piece;
  piece.oldLineFeeds = LineFeeds(line) + (crLf ? 1 : 0);
  // A line the file or its mark ends stops after its own last byte.
  piece.oldEndsInLineFeed = crLf || (span.end != LineEnd::kCr && line.ends_with('\n'));
  const bool asRead = crLf && span.stop - span.start == line.size() + 2;
  const bool copied = start.empty() && rest.data() == line.data() && rest.size() == line.size();
  const bool sameText = copied || (line.size() == start.size() + rest.size() &&
                                   line.starts_with(start) && line.substr(start.size()) == rest);
  piece.changed = !asRead || !sameText;
  if (!piece.changed) {
    piece.newLineFeeds = piece.oldLineFeeds;
  } else if (copied) {
    piece.newLineFeeds = piece.oldLineFeeds + (crLf ? 0 : 1);
  } else {
    piece.newLineFeeds = LineFeeds(start) + LineFeeds(rest) + 1;
  }
  return piece;
}

std::string HeaderName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), [](char c) { return IsControlCode(c) || c == '"'; })) {
    return std::string(name);
  }
  constexpr std::string_view kNamed = "\a\b\t\n\v\f\r\"\\";
  constexpr std::string_view kLetters = "abtnvfr\"\\";
  std::string quoted = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (const std::size_t named = kNamed.find(c); named != std::string_view::npos) {
      quoted.append(1, '\\').append(1, kLetters[named]);
    } else if (IsControlCode(c)) {
      quoted.append(1, '\\')
          .append(1, static_cast<char>('0' + (byte >> 6)))
          .append(1, static_cast<char>('0' + ((byte >> 3) & 7)))
          .append(1, static_cast<char>('0' + (byte & 7)));
    } else {
      quoted.append(1, c);
    }
  }
  return quoted.append(1, '"');
}

PassAhead::PassAhead(const LineRule& rule, const ConferenceMap& map, InputFile& file,
                     std::function<std::unique_ptr<InputFile>()> again)
    : rule_(rule), map_(map), file_(file), again_(std::move(again)), reader_(file) {}

void PassAhead::SkipTo(std::uint64_t offset) {
  if (offset < stop_ || !reader_.SkipTo(offset)) throw Failure(kFileChanged);
  stop_ = offset;
}

std::optional<DiffPiece> PassAhead::Next() {
  if (!reader_.AtEnd()) {
    const std::string_view line = reader_.ReadLine();
    const LineSpan span{stop_, reader_.LastStop(), reader_.LastEnd()};
    stop_ = span.stop;
    std::optional<RebuiltLine> rebuilt;
    try {
      const LineJudgement judged = rule_.Judge(line);
      if (judged.conference) rebuilt = RenumberLine(rule_, map_, line, judged);
    } catch (const Failure&) {
      // The pass stops at this line and names it; until then it counts as a change, so
      // that no hunk ends before it. With an empty map the pass copies it, as here.
      if (map_.recordCount() != 0) {
        DiffPiece piece = PieceOf(span, line, {}, line);
        piece.changed = true;
        return piece;
      }
    }
    if (!rebuilt) return PieceOf(span, line, {}, line);
    return PieceOf(span, line, rebuilt->start(), rebuilt->rest);
  }
  if (finished_) return std::nullopt;
  finished_ = true;
  // Most files end with their last line; only the others are read once more.
  if (file_.Length() <= stop_) return std::nullopt;
  const std::unique_ptr<InputFile> rest = again_();
  return TailPiece(*rest, stop_);
}

OldRows::OldRows(InputFile& file) : file_(file), buffer_(kBufferSize) {}

bool OldRows::Fill() {
  const std::size_t count = file_.Read(buffer_.data(), buffer_.size());
  if (count == 0) return false;
  passed_ += end_;
  next_ = 0;
  end_ = std::min(count, buffer_.size());
  return true;
}

bool OldRows::AtEnd() {
  return next_ == end_ && !Fill();
}

std::uint64_t OldRows::Pass(std::uint64_t rows, const DiffOutput* output, char mark) {
  std::uint64_t passed = 0;
  for (; passed < rows && !AtEnd(); ++passed) {
    if (output) (*output)(std::string_view(&mark, 1));
    for (;;) {
      const char* from = buffer_.data() + next_;
      const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', end_ - next_));
      const std::size_t size =
          lineFeed ? static_cast<std::size_t>(lineFeed + 1 - from) : end_ - next_;
      if (output) (*output)(std::string_view(from, size));
      next_ += size;
      if (lineFeed) break;
      if (AtEnd()) {
        if (output) (*output)("\n\\ No newline at end of file\n");
        break;
      }
    }
  }
  rows_ += passed;
  return passed;
}

UnifiedDiff::UnifiedDiff(std::string_view oldName, std::string_view newName, const LineReader& pass,
                         PassAhead& ahead, InputFile& oldBytes, DiffOutput output)
    : headers_("--- " + HeaderName(oldName) + "\n+++ " + HeaderName(newName) + "\n"),
      pass_(pass),
      ahead_(ahead),
      old_(oldBytes),
      output_(std::move(output)) {}

void UnifiedDiff::Line(std::string_view line, std::string_view start, std::string_view rest) {
  const LineSpan span{lineStart_, pass_.LastStop(), pass_.LastEnd()};
  lineStart_ = span.stop;
  const DiffPiece piece = PieceOf(span, line, start, rest);
  if (!inChange_) {
    if (!piece.changed) {
      Unchanged(piece.oldLineFeeds, span.stop);
      return;
    }
    inChange_ = true;
    changeOldLineFeeds_ = changeNewLineFeeds_ = 0;
    if (!HunkOpen()) {
      ahead_.SkipTo(span.stop);
      OpenHunk(piece);
    }
  }
  changeOldLineFeeds_ += piece.oldLineFeeds;
  changeNewLineFeeds_ += piece.newLineFeeds;
  // The old rows go first once they are whole; a line the next one continues in the
  // old bytes shows its new rows before them.
  const bool last = span.end == LineEnd::kFileEnd || span.end == LineEnd::kEndMark;
  if (piece.oldEndsInLineFeed) {
    WriteOld(changeOldLineFeeds_);
    if (old_.Offset() != span.stop) throw Failure(kFileChanged);
  } else if (last) {
    WriteOldToEnd();
  }
  WriteNew(piece.newLineFeeds, start, rest);
  if (piece.oldEndsInLineFeed || last) {
    inChange_ = false;
    oldRows_ += changeOldLineFeeds_;
    newRows_ += changeNewLineFeeds_;
  }
}

void UnifiedDiff::Unchanged(std::uint64_t rows, std::uint64_t stop) {
  if (HunkOpen()) {
    const std::uint64_t shown = std::min(rows, hunkOldLeft_);
    if (shown > hunkNewLeft_ || old_.Pass(shown, &output_, ' ') != shown) {
      throw Failure(kFileChanged);
    }
    hunkOldLeft_ -= shown;
    hunkNewLeft_ -= shown;
    if (shown == rows && old_.Offset() != stop) throw Failure(kFileChanged);
  }
  oldRows_ += rows;
  newRows_ += rows;
}

// Pre: `first` begins a change, no hunk is open and the look-ahead stands right after
// `first`. Judges what follows until more than twice the context lies unchanged after
// the last change, or the file ends.
void UnifiedDiff::OpenHunk(const DiffPiece& first) {
  const Change change = ChangeFrom(ahead_, first);
  std::uint64_t oldRows = change.oldRows;
  std::uint64_t newRows = change.newRows;
  std::uint64_t unchanged = 0;  // rows since the last change
  while (unchanged <= 2 * kDiffContext) {
    const std::optional<DiffPiece> piece = ahead_.Next();
    if (!piece) break;
    const Change next = ChangeFrom(ahead_, *piece);
    if (!next.changed) {
      unchanged += next.oldRows;
      continue;
    }
    oldRows += unchanged + next.oldRows;
    newRows += unchanged + next.newRows;
    unchanged = 0;
  }
  const std::uint64_t after = std::min<std::uint64_t>(unchanged, kDiffContext);
  oldRows += after;
  newRows += after;

  // The old side's reading has stopped where the last hunk ended, or at the start.
  if (old_.Rows() > oldRows_) throw Failure(kFileChanged);
  const std::uint64_t before = std::min<std::uint64_t>(oldRows_ - old_.Rows(), kDiffContext);
  old_.Pass(oldRows_ - before - old_.Rows(), nullptr, ' ');
  if (!headers_.empty()) output_(headers_);
  headers_.clear();
  output_("@@ -" + Range(oldRows_ - before + 1, before + oldRows) + " +" +
          Range(newRows_ - before + 1, before + newRows) + " @@\n");
  if (old_.Pass(before, &output_, ' ') != before) throw Failure(kFileChanged);
  hunkOldLeft_ = oldRows;
  hunkNewLeft_ = newRows;
}

void UnifiedDiff::WriteOld(std::uint64_t rows) {
  if (rows > hunkOldLeft_ || old_.Pass(rows, &output_, '-') != rows) throw Failure(kFileChanged);
  hunkOldLeft_ -= rows;
}

void UnifiedDiff::WriteOldToEnd() {
  hunkOldLeft_ -= old_.Pass(hunkOldLeft_, &output_, '-');
  if (!old_.AtEnd()) throw Failure(kFileChanged);
}

void UnifiedDiff::WriteNew(std::uint64_t rows, std::string_view start, std::string_view rest) {
  if (rows > hunkNewLeft_) throw Failure(kFileChanged);
  hunkNewLeft_ -= rows;
  output_("+");
  WriteMarked(start);
  WriteMarked(rest);
  output_("\r\n");
}

// The text as it stands, a "+" after each LF: a long text goes out uncopied.
void UnifiedDiff::WriteMarked(std::string_view text) {
  for (std::size_t lineFeed; (lineFeed = text.find('\n')) != std::string_view::npos;) {
    output_(text.substr(0, lineFeed + 1));
    output_("+");
    text.remove_prefix(lineFeed + 1);
  }
  if (!text.empty()) output_(text);
}

void UnifiedDiff::ConferenceLine(std::string_view line, LineFacts) {
  conferenceLine_ = line;
}

void UnifiedDiff::LineRebuilt(std::string_view start, std::string_view rest, LineFacts) {
  Line(conferenceLine_, start, rest);
}

void UnifiedDiff::LineCopied(std::string_view line) {
  Line(line, {}, line);
}

void UnifiedDiff::PassFinished(const PassCounts&) {
  if (inChange_ || HunkOpen()) {
    // The last line's change, or the hunk, takes the bytes after the last line.
    WriteOldToEnd();
  } else {
    ahead_.SkipTo(lineStart_);
    if (const std::optional<DiffPiece> tail = ahead_.Next()) {
      OpenHunk(*tail);
      WriteOldToEnd();
    }
  }
  if (HunkOpen()) throw Failure(kFileChanged);
}

}  // namespace updater
