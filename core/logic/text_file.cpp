#include "text_file.h"

#include <algorithm>
#include <array>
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
constexpr std::size_t kWriteBufferSize = 32 * 1024;
#else
constexpr std::size_t kBufferSize = 64 * 1024;
// Fewer, larger writes cost the file system less per byte.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
#endif
constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndMark = 26;

#if !defined(__SSE2__)
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> table{};
  for (char c : {kNul, kLineFeed, kCarriageReturn, kEndMark}) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool IsSpecial(char c) {
  return kSpecial[static_cast<unsigned char>(c)];
}
#endif

}  // namespace

// The buffer reaches a word's bytes past those read, for the last block MarkSpecials reads.
LineReader::LineReader(InputFile& file) : file_(file), buffer_(kBufferSize + kSpecialsWord) {
#if defined(__SSE2__)
  // A word past the last that MarkSpecials sets, for SpecialFrom's look at the next.
  specials_.resize(kBufferSize / kSpecialsWord + 2);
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
  MarkSpecials();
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
// Every special byte of a buffer is found once, as it is filled, 64 bytes to a word of
// bits; each line then costs a look at a word or two. A bit just past the bytes read
// stops every search there.
void LineReader::MarkSpecials() {
  const __m128i nul = _mm_setzero_si128();
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i endMark = _mm_set1_epi8(kEndMark);
  const auto specials = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer_.data() + at));
    const __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn));
    const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, endMark));
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(ends, others))));
  };
  const std::size_t words = end_ / kSpecialsWord;
  for (std::size_t word = 0; word <= words; ++word) {
    const std::size_t at = word * kSpecialsWord;
    specials_[word] =
        specials(at) | specials(at + 16) << 16 | specials(at + 32) << 32 | specials(at + 48) << 48;
  }
  // Bytes past end_ are left over from an earlier fill: they count for nothing.
  const std::uint64_t stopBit = std::uint64_t{1} << (end_ % kSpecialsWord);
  specials_[words] = (specials_[words] & (stopBit - 1)) | stopBit;
}

#else
void LineReader::MarkSpecials() {}

std::size_t LineReader::SpecialFrom(std::size_t from) const {
  std::size_t at = FindControlRange(buffer_.data(), from, end_);
  while (at < end_ && !IsSpecial(buffer_[at])) at = FindControlRange(buffer_.data(), at + 1, end_);
  return at;
}
#endif

std::string_view LineReader::ReadLineSlowly() {
  if (AtEnd()) throw Failure(kInputPastEnd);
  std::string& line = line_;
  line.clear();
  LineEnd end = LineEnd::kFileEnd;
  std::uint64_t kept = Offset();  // just past the last byte that counts
  // A CR right after an LF of the line belongs to the line instead of ending it.
  bool afterLineFeed = false;
  while (next_ < end_ || Fill()) {
    const std::size_t run = SpecialFrom(next_);
    if (run > next_) {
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
    }
  }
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

LineWriter::LineWriter(OutputFile& file) : file_(file), buffer_(kWriteBufferSize) {}

void LineWriter::Append(std::string_view text) {
  if (text.empty()) return;
  // Whatever the buffer's size: a small one may hold less than a long text.
  if (text.size() > kLongText || text.size() > buffer_.size()) {
    Flush();
    file_.Write(text.data(), text.size());
    return;
  }
  if (text.size() > buffer_.size() - used_) Flush();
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
