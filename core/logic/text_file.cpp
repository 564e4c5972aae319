#include "text_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_scan.h"
#include "failure.h"

namespace updater {
namespace {

#if defined(UPDATER_SMALL_HEAP)
// A DOS program has under 400 KB of heap in all, and one DOS call moves under 64 KB.
constexpr std::size_t kBufferSize = 32 * 1024;
#else
constexpr std::size_t kBufferSize = 64 * 1024;
#endif
constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndMark = 26;

// The codes that end a line, or are dropped from it, or end the file.
bool IsSpecial(char c) {
  return c == kNul || c == kLineFeed || c == kCarriageReturn || c == kEndMark;
}

}  // namespace

// The buffer reaches a word's bytes past those read, for the last block MarkControls reads.
LineReader::LineReader(InputFile& file) : file_(file), buffer_(kBufferSize + kControlsWord) {
#if defined(__SSE2__)
  // A word past the last that MarkControls sets, for ControlFrom's look at the next.
  controls_.resize(kBufferSize / kControlsWord + 2);
#endif
}

bool LineReader::Fill() {
  if (eof_) return false;
  if (keeper_ != nullptr) keeper_->BeforeBufferReuse();
  const std::size_t count = file_.Read(buffer_.data(), kBufferSize);
  if (count == 0) {
    eof_ = true;
    return false;
  }
  passed_ += end_;
  next_ = 0;
  end_ = std::min(count, kBufferSize);
  MarkControls();
  return true;
}

// Nothing after the mark is ever read, so a later Fill must not reach the file. The
// reading stays at the mark, where the file's bytes stop counting.
void LineReader::StopAtEndMark() {
  eof_ = true;
  end_ = next_;
}

int LineReader::Peek() {
  while (next_ < end_ || Fill()) {
    const char c = buffer_[next_];
    if (c == kNul) {
      ++next_;
      continue;
    }
    if (c == kEndMark) {
      StopAtEndMark();
      return -1;
    }
    return static_cast<unsigned char>(c);
  }
  return -1;
}

#if defined(__SSE2__)
// Every byte below 32 in a buffer is found once, as it is filled, 64 bytes to a word of
// bits; each line then costs a look at a word or two. A bit just past the bytes read
// stops every search there.
void LineReader::MarkControls() {
  const __m128i highestCode = _mm_set1_epi8(31);
  const auto controls = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer_.data() + at));
    // A byte is below 32 when it is its own minimum with 31.
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestCode), bytes);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(below)));
  };
  const std::size_t words = end_ / kControlsWord;
  for (std::size_t word = 0; word <= words; ++word) {
    const std::size_t at = word * kControlsWord;
    controls_[word] =
        controls(at) | controls(at + 16) << 16 | controls(at + 32) << 32 | controls(at + 48) << 48;
  }
  // Bytes past end_ are left over from an earlier fill: they count for nothing.
  const std::uint64_t stopBit = std::uint64_t{1} << (end_ % kControlsWord);
  controls_[words] = (controls_[words] & (stopBit - 1)) | stopBit;
}

#else
void LineReader::MarkControls() {}

std::size_t LineReader::ControlFrom(std::size_t from) const {
  return FindControlRange(buffer_.data(), from, end_);
}
#endif

std::size_t LineReader::PastCodesInLine(std::size_t at) const {
  while (at < end_ && !IsSpecial(buffer_[at])) at = ControlFrom(at + 1);
  return at;
}

std::string_view LineReader::ReadLineSlowly() {
  if (AtEnd()) throw Failure(kInputPastEnd);
  std::string& line = line_;
  line.clear();
  LineEnd end = LineEnd::kFileEnd;
  std::uint64_t kept = Offset();  // just past the last byte that counts
  // A CR right after an LF of the line belongs to the line instead of ending it.
  bool afterLineFeed = false;
  bool plain = true;
  while (next_ < end_ || Fill()) {
    const std::size_t control = ControlFrom(next_);
    const std::size_t run = PastCodesInLine(control);
    if (run > next_) {
      plain = plain && control == run;
      line.append(buffer_.data() + next_, run - next_);
      next_ = run;
      kept = Offset();
      afterLineFeed = false;
      continue;
    }
    const char c = buffer_[next_];
    if (c == kEndMark) {
      StopAtEndMark();
      end = LineEnd::kEndMark;
      break;
    }
    ++next_;
    // NULs are dropped without breaking the LF CR pair around them.
    if (c == kNul) continue;
    kept = Offset();
    if (c == kLineFeed) {
      line.push_back(c);
      afterLineFeed = true;
      lineFeedHeld_ = true;
      plain = false;
    } else if (c == kCarriageReturn) {
      if (!afterLineFeed) {
        end = LineEnd::kCr;
        if (Peek() == kLineFeed) {
          ++next_;
          end = LineEnd::kCrLf;
        }
        kept = Offset();
        break;
      }
      line.push_back(c);
      afterLineFeed = false;
      plain = false;
    }
  }
  lastPlain_ = plain;
  slowEnd_ = end;
  slowStop_ = kept;
  slowAfter_ = Offset();
  return line;
}

// A line handed out where it lay ended just before where reading stands, in its CR LF
// or lone CR; every other line was handed out of line_.
LineEnd LineReader::LastEnd() const {
  if (Offset() == slowAfter_) return slowEnd_;
  return buffer_[next_ - 1] == kLineFeed ? LineEnd::kCrLf : LineEnd::kCr;
}

std::uint64_t LineReader::LastStop() const {
  return Offset() == slowAfter_ ? slowStop_ : Offset();
}

bool LineReader::SkipTo(std::uint64_t offset) {
  // Bytes already passed over up to there can only have been NULs before a line.
  if (offset <= Offset()) return true;
  while (passed_ + end_ < offset && Fill()) {
  }
  next_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset - passed_, end_));
  return Offset() == offset;
}

LineWriter::LineWriter(OutputFile& file) : file_(file), buffer_(kBufferBytes) {}

void LineWriter::Append(std::string_view text) {
  if (text.empty()) return;
  // Whatever the buffer's size: a small one may hold less than a long text.
  if (text.size() > kLongText || text.size() > kBufferBytes) {
    Flush();
    file_.Write(text.data(), text.size());
    return;
  }
  if (text.size() > kBufferBytes - used_) Flush();
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
}

void LineWriter::Flush() {
  if (used_ == 0) return;
  if (keeper_ != nullptr) keeper_->BeforeBufferReuse();
  file_.Write(buffer_.data(), used_);
  used_ = 0;
}

}  // namespace updater
