#pragma once
// Text files as lines: reading with the PC's line-end rules, writing with CR LF.
// Both buffer their file; neither makes a call to the file per byte.

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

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
  std::string_view ReadLine();

 private:
  // The next byte that counts, NULs passed over; -1 at the end of the file or its mark.
  int Peek();
  // Refills an exhausted buffer; false once the file has no more bytes.
  bool Fill();
  void StopAtEndMark();
  // The first NUL, LF, CR or end mark in the buffer from `from` on, or end_.
  std::size_t SpecialFrom(std::size_t from) const;
  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string line_;
};

class LineWriter {
 public:
  explicit LineWriter(OutputFile& file);
  void WriteLine(std::string_view line) { WriteLine({}, line); }
  // The two texts one after the other, as one line.
  void WriteLine(std::string_view start, std::string_view rest) {
    // The common line fits the buffer as it stands: copied in place.
    const std::size_t size = start.size() + rest.size();
    if (size < kLongText && size + 2 <= buffer_.size() - used_) {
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
  // Hands every buffered byte to the file.
  void Flush();

 private:
  // A text longer than this goes to the file at once, without a copy.
  static constexpr std::size_t kLongText = 64 * 1024;
  void Append(std::string_view text);
  OutputFile& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace updater
