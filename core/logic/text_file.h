#pragma once
// Text files as lines: reading with the PC's line-end rules, writing with CR LF.
// Both buffer their file; neither makes a call to the file per byte.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

// How a line read ended.
enum class LineEnd : std::uint8_t {
  kCrLf,     // CR LF, NULs between the two passed over
  kCr,       // a CR alone
  kFileEnd,  // the file's last byte
  kEndMark,  // Ctrl-Z: the mark and every byte after it are no part of the line
};

// Where a line lies in the file: from the end of the line before it (NULs passed over
// in between included) to just past its line end. A line that the file or its end mark
// ends stops after its last byte that counts: NULs after it lie past it.
struct LineSpan {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  LineEnd end = LineEnd::kCrLf;
};

// How far past its end a text may be read that the reader says may be (LineReader::
// LastLineReadsAhead): the writer copies a text that short as one block of this size,
// which nearly every line is, so that the copy's size is never a guess.
inline constexpr std::size_t kReadAhead = 64;

// What a LineReader knows of a line it handed out (LastLineReadsAhead, LastLineIsPlain).
struct LineFacts {
  bool readsAhead = false;
  bool plain = false;
};

// Keeps views of lines that a LineReader handed out where they lie, or that a LineWriter
// placed, past the calls that gave them: told before the buffer they lie in is used
// again, it must give them up.
class LineKeeper {
 public:
  virtual void BeforeBufferReuse() noexcept = 0;

 protected:
  ~LineKeeper() = default;
};

class LineReader {
 public:
  explicit LineReader(InputFile& file);
  // True when no byte remains or the next byte is the end-of-file mark (Ctrl-Z).
  bool AtEnd() {
    // An ordinary byte next, as between most lines, is no end: no call for it.
    if (next_ < end_ && buffer_[next_] != '\0' && buffer_[next_] != '\x1A') return false;
    return Peek() < 0;
  }
  // Throws Failure "Input past end of file" when AtEnd(). The line stays valid until
  // the next call of AtEnd or ReadLine; its storage is reused, so reading allocates
  // only for a line longer than any before.
  std::string_view ReadLine() {
    std::string_view line;
    if (ReadLineInBuffer(line)) return line;
    return ReadLineSlowly();
  }
  // AtEnd and ReadLine in one: false at the end, else the line read in `line`. The
  // common line costs no look at whether the file ends.
  bool ReadNextLine(std::string_view& line) {
    if (ReadLineInBuffer(line)) return true;
    if (AtEnd()) return false;
    line = ReadLineSlowly();
    return true;
  }
  // True when the line ReadLine returned last, and so any part of it that holds a byte, may be read
  // up to kReadAhead bytes past its end: one handed out where it lies in the buffer, which reaches
  // that far past the bytes it holds.
  bool LastLineReadsAhead() const { return lastInBuffer_; }
  // True when the line ReadLine returned last holds no byte below 32, where every code
  // that a screen acts on lies.
  bool LastLineIsPlain() const { return lastPlain_; }
  // Of the line ReadLine returned last, valid as long as the line: how it ended, and
  // its span's stop. Worked out when asked, so that reading costs nothing more.
  LineEnd LastEnd() const;
  std::uint64_t LastStop() const;
  // True once a line read has held an LF (one not ending it, as CR LF does): a file
  // with Unix line ends comes out as one such line.
  bool AnyLineHeldLineFeed() const { return lineFeedHeld_; }
  // Passes over the file up to `offset`, a line's start not before the last line's
  // stop, without looking at the bytes: the next line read starts there. False when
  // the file ends before.
  bool SkipTo(std::uint64_t offset);
  // `keeper` (nullptr: none) is told before the buffer is filled again.
  void KeepLinesFor(LineKeeper* keeper) { keeper_ = keeper; }

 private:
  // The next byte that counts, NULs passed over; -1 at the end of the file or its mark.
  int Peek();
  // Refills an exhausted buffer; false once the file has no more bytes.
  bool Fill();
  void StopAtEndMark();
  // Notes where the buffer just filled holds a byte below 32, for ControlFrom.
  void MarkControls();
  // The first byte below 32 in the buffer from `from` (not past end_) on, or end_.
#if defined(__SSE2__)
  std::size_t ControlFrom(std::size_t from) const {
    // The bit MarkControls sets at end_ stops the search there. A line ends in the word
    // it starts in or the next about as often: both are looked at with no branch.
    std::size_t word = from / kControlsWord;
    const std::uint64_t bits = controls_[word] & (~std::uint64_t{0} << (from % kControlsWord));
    const std::uint64_t next = controls_[word + 1];
    if ((bits | next) != 0) {
      // countr_zero of no bits is the word's size: past this word, the next one counts.
      const std::uint64_t inNext = std::uint64_t{0} - std::uint64_t{bits == 0};
      return word * kControlsWord + static_cast<std::size_t>(std::countr_zero(bits)) +
             (static_cast<std::size_t>(std::countr_zero(next)) & inNext);
    }
    std::uint64_t later = 0;
    for (word += 2; later == 0; ++word) later = controls_[word];
    return (word - 1) * kControlsWord + static_cast<std::size_t>(std::countr_zero(later));
  }
#else
  std::size_t ControlFrom(std::size_t from) const;
#endif
  // Past the codes from `at` on that are part of a line, as a tab is (all below 32 but
  // NUL, LF, CR and the end mark), and the bytes between them: at the next of those four
  // or end_.
  std::size_t PastCodesInLine(std::size_t at) const;
  // The common line, ended by CR (and LF) inside the buffer with nothing to drop, handed
  // out where it lies; false for any other. A NUL or end mark first is found at once,
  // so a line read so is never one past the end.
  bool ReadLineInBuffer(std::string_view& line) {
    if (next_ < end_) {
      std::size_t stop = ControlFrom(next_);
      const bool plain = buffer_[stop] == '\r';
      if (!plain) stop = PastCodesInLine(stop);
      if (stop + 1 < end_ && buffer_[stop] == '\r' && buffer_[stop + 1] != '\0' &&
          buffer_[stop + 1] != '\x1A') {
        line = std::string_view(buffer_.data() + next_, stop - next_);
        next_ = buffer_[stop + 1] == '\n' ? stop + 2 : stop + 1;
        lastInBuffer_ = true;
        lastPlain_ = plain;
        return true;
      }
    }
    lastInBuffer_ = false;
    return false;
  }
  // Every line but the common one.
  std::string_view ReadLineSlowly();
  // The bytes a word of controls_ stands for, and those the buffer holds past its fill.
  static constexpr std::size_t kControlsWord = 64;
  static_assert(kReadAhead <= kControlsWord);
  // The offset in the file of buffer_[next_].
  std::uint64_t Offset() const {
    return passed_ + next_;
  }
  InputFile& file_;
  LineKeeper* keeper_ = nullptr;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t passed_ = 0;  // the bytes of the file before the buffer's
  bool eof_ = false;
  bool lineFeedHeld_ = false;
  bool lastInBuffer_ = false;
  bool lastPlain_ = true;
  std::vector<std::uint64_t> controls_;  // a bit for each byte below 32, where SSE2 finds them
  std::string line_;
  // The line handed out of line_: its end and stop, and the offset reading stood at
  // after it, which no later line can end at.
  LineEnd slowEnd_ = LineEnd::kCrLf;
  std::uint64_t slowStop_ = 0;
  std::uint64_t slowAfter_ = UINT64_MAX;
};

class LineWriter {
 public:
  explicit LineWriter(OutputFile& file);
  void WriteLine(std::string_view line) { WriteLine({}, line); }
  // The same; with `readsAhead`, the line may be read kReadAhead bytes past its end.
  void WriteLine(std::string_view line, bool readsAhead) {
    if (readsAhead && line.size() <= kReadAhead && kReadAhead + 2 <= kBufferBytes - used_) {
      char* const to = buffer_.data() + used_;
      std::memcpy(to, line.data(), kReadAhead);
      to[line.size()] = '\r';
      to[line.size() + 1] = '\n';
      used_ += line.size() + 2;
      return;
    }
    WriteLine(line);
  }
  // The two texts one after the other, as one line.
  void WriteLine(std::string_view start, std::string_view rest) {
    // The common line fits the buffer as it stands: copied in place.
    const std::size_t size = start.size() + rest.size();
    if (size < kLongText && size + 2 <= kBufferBytes - used_) {
      char* const to = buffer_.data() + used_;
      // An empty view may have no storage at all, which memcpy must not be given.
      if (!start.empty()) std::memcpy(to, start.data(), start.size());
      if (!rest.empty()) std::memcpy(to + start.size(), rest.data(), rest.size());
      to[size] = '\r';
      to[size + 1] = '\n';
      used_ += size + 2;
      return;
    }
    Append(start);
    Append(rest);
    Append("\r\n");
  }
  // Where a rebuilt line is written in place: `room` bytes for its start, then a rest of
  // `restSize` bytes. Null for a rest too long to go through the buffer, which
  // WriteLine(start, rest) then writes. May hand the buffer to the file first.
  char* PlaceFor(std::size_t room, std::size_t restSize) {
    const std::size_t needed = room + restSize + kReadAhead + 2;
    if (needed > kBufferBytes - used_) {
      if (restSize >= kLongText || needed > kBufferBytes) return nullptr;
      Flush();
    }
    return buffer_.data() + used_;
  }
  // Ends the line whose start of `startSize` bytes was just written at PlaceFor: the
  // rest and CR LF follow it. With `readsAhead`, the rest, empty or not, lies in a line
  // that may be read kReadAhead bytes past its end.
  void EndPlacedLine(std::size_t startSize, std::string_view rest, bool readsAhead) {
    char* const to = buffer_.data() + used_ + startSize;
    // An empty rest may have no storage at all to read, unless it reads ahead.
    if (readsAhead && rest.size() <= kReadAhead) {
      std::memcpy(to, rest.data(), kReadAhead);
    } else if (!rest.empty()) {
      std::memcpy(to, rest.data(), rest.size());
    }
    to[rest.size()] = '\r';
    to[rest.size() + 1] = '\n';
    used_ += startSize + rest.size() + 2;
  }
  // Hands every buffered byte to the file.
  void Flush();
  // `keeper` (nullptr: none) is told before the buffer is handed to the file, after
  // which its bytes are written over.
  void KeepLinesFor(LineKeeper* keeper) { keeper_ = keeper; }

 private:
  // A text longer than this goes to the file at once, without a copy.
  static constexpr std::size_t kLongText = 64 * 1024;
  // Fewer, larger writes cost the file system less per byte; a DOS program has under
  // 400 KB of heap in all. Known where the common line is written, not read each time.
#if defined(UPDATER_SMALL_HEAP)
  static constexpr std::size_t kBufferBytes = 32 * 1024;
#else
  static constexpr std::size_t kBufferBytes = 256 * 1024;
#endif
  void Append(std::string_view text);
  OutputFile& file_;
  LineKeeper* keeper_ = nullptr;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace updater
