#pragma once
// The copy of the file to update into the new file, conference lines renumbered, with
// an observer told of each line as it goes (the progress rows on screen, a count, a
// diff).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conference_map.h"
#include "failure.h"
#include "line_rules.h"
#include "text_file.h"

namespace updater {

// What the pass did, line by line.
struct PassCounts {
  std::uint64_t linesRead = 0;
  std::uint64_t renumbered = 0;    // conference lines written with their new number
  std::uint64_t keptUnlisted = 0;  // conference lines the map has no record for
};

// Views of plain lines read ahead (see LineFacts) that the pass puts in an observer's
// hands instead of calling it, where the observer takes lines of their size: it says
// which sizes (none at first), and takes note of them whenever it is next called,
// BeforeBufferReuse included, up to which the views hold.
struct LinesInHand {
  static constexpr std::size_t kMost = 256;
  bool Take(std::string_view line) {
    if (line.size() - shortest > span || count == kMost) return false;
    Put(line.data(), line.size());
    return true;
  }
  // A line of a size taken, with room for it.
  void Put(const char* text, std::size_t size) {
    texts[count] = text;
    sizes[count] = static_cast<std::uint8_t>(size);
    ++count;
  }
  // Sizes from `from` to `to`, within a size's byte.
  void TakeSizes(std::size_t from, std::size_t to) {
    shortest = from;
    span = to - from;
  }
  void TakeNone() { TakeSizes(SIZE_MAX, SIZE_MAX); }
  std::array<const char*, kMost> texts{};
  std::array<std::uint8_t, kMost> sizes{};
  std::size_t count = 0;
  // A size less SIZE_MAX is above a span of 0 for every size: none taken.
  std::size_t shortest = SIZE_MAX;
  std::size_t span = 0;
};

// Told about each conference line as the pass meets it: the progress rows on screen,
// or anything that only counts or collects. The views of a line given with
// `readsAhead` stay valid up to the next BeforeBufferReuse, which the pass calls before
// the reader or the writer uses their memory again and once it ends, however it ends.
class PassObserver : public LineKeeper {
 public:
  virtual ~PassObserver() = default;
  // Before the first line is read.
  virtual void PassStarted() {}
  // A conference line, before the map is searched for it, and what the reader knows of it.
  virtual void ConferenceLine(std::string_view line, LineFacts facts) = 0;
  // The line just written in its place, after ConferenceLine, when a record matched:
  // its new start, then the rest of the line read, valid only for the call. With
  // `facts.readsAhead`, the rest is empty and the start is the whole line where it was
  // written, which may be read kReadAhead bytes past its end and stays valid longer.
  // `facts.plain`: the line it was rebuilt from, and so this one, has no byte below 32.
  virtual void LineRebuilt(std::string_view start, std::string_view rest, LineFacts facts) = 0;
  // A line just written unchanged: an ordinary line, or a conference line (after
  // ConferenceLine) that no record matched.
  virtual void LineCopied(std::string_view) {}
  // After the last line has been written.
  virtual void PassFinished(const PassCounts& counts) = 0;
  void BeforeBufferReuse() noexcept override {}

  // What the pass calls for a conference line and a rebuilt one: ConferenceLine and
  // LineRebuilt, unless the line is put in the observer's hands.
  void MeetConferenceLine(std::string_view line, LineFacts facts) {
    if (!PutInHand(conferenceLinesInHand_, line, facts, false)) ConferenceLine(line, facts);
  }
  void MeetRebuiltLine(std::string_view start, std::string_view rest, LineFacts facts) {
    if (!PutInHand(rebuiltLinesInHand_, start, facts, true)) LineRebuilt(start, rest, facts);
  }

 protected:
  LinesInHand conferenceLinesInHand_;
  LinesInHand rebuiltLinesInHand_;
  // Lines put in hand since the observer last took note, and which kind came last.
  std::size_t linesPutInHand_ = 0;
  bool rebuiltLinePutLast_ = false;

 private:
  bool PutInHand(LinesInHand& hand, std::string_view line, LineFacts facts, bool rebuilt) {
    if (!facts.plain || !facts.readsAhead || !hand.Take(line)) return false;
    ++linesPutInHand_;
    rebuiltLinePutLast_ = rebuilt;
    return true;
  }
};

// A number the rule refused on line `lineNumber` (counted from 1) of the file read.
class LineFailure : public Failure {
 public:
  LineFailure(const Failure& cause, std::uint64_t lineNumber)
      : Failure(cause.message()), lineNumber_(lineNumber) {}
  std::uint64_t lineNumber() const { return lineNumber_; }

 private:
  std::uint64_t lineNumber_;
};

// The conference line `line` with its new number, or nothing when the map lists none
// for it. Throws Failure for a number the rule refuses. The rest refers into `line`.
// `judged` is what the rule's Judge found, when it has been asked.
std::optional<RebuiltLine> RenumberLine(const LineRule& rule, const ConferenceMap& map,
                                        std::string_view line,
                                        const LineJudgement& judged = {true, {}});

// Copies every line of `input` to `output` in order. A conference line that a map
// record matches is written rebuilt; every other line, an unmatched conference line
// included, is written unchanged. Throws Failure for a line that cannot be read or
// written, LineFailure for one whose number is refused. With an empty map no line can
// change, so a number no line needs is never refused then.
PassCounts RunRewritePass(const LineRule& rule, const ConferenceMap& map, LineReader& input,
                          LineWriter& output, PassObserver& observer);

}  // namespace updater
