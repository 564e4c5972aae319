#pragma once
// Text files as lines: reading with the PC's line-end rules, writing with CR LF.
// Both buffer their file; neither makes a call to the file per byte.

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
  bool AtEnd();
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
  void WriteLine(std::string_view line);
  // The two texts one after the other, as one line.
  void WriteLine(std::string_view start, std::string_view rest);
  // Hands every buffered byte to the file.
  void Flush();

 private:
  // A long text goes to the file without a copy.
  void Append(std::string_view text);
  OutputFile& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace updater
