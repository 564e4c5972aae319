// Bytes in as a file, lines out: nothing but NULs and line ends is lost before the first
// Ctrl-Z, each line's span holds its text and line end with NULs only between, the
// spans follow one another and after the last only NULs and the mark remain, each line
// is said to hold a code below 32 exactly when it does; and a file that hands its bytes
// over in small chunks gives the same lines and spans.
// Input: a count n, n chunk sizes, then the file.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "fuzz_input.h"
#include "text_file.h"

namespace updater {
namespace {

// Hands out its bytes in chunks of the given sizes, in turn.
class ChunkedFile final : public InputFile {
 public:
  ChunkedFile(std::string_view bytes, std::vector<std::size_t> chunks)
      : bytes_(bytes), chunks_(std::move(chunks)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunks_[turn_++ % chunks_.size()], bytes_.size()});
    bytes_.copy(buffer, count);
    bytes_.remove_prefix(count);
    return count;
  }
  std::uint64_t Length() override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> chunks_;
  std::size_t turn_ = 0;
};

struct Reading {
  std::vector<std::string> lines;
  std::vector<LineSpan> spans;
  bool operator==(const Reading& other) const {
    if (lines != other.lines || spans.size() != other.spans.size()) return false;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const LineSpan& a = spans[k];
      const LineSpan& b = other.spans[k];
      if (a.start != b.start || a.stop != b.stop || a.end != b.end) return false;
    }
    return true;
  }
};

Reading ReadLines(InputFile& file) {
  LineReader reader(file);
  Reading reading;
  std::uint64_t start = 0;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    const bool plain = std::none_of(line.begin(), line.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 32; });
    Check(reader.LastLineIsPlain() == plain, "a line said plain that is not, or the other way");
    reading.lines.emplace_back(line);
    reading.spans.push_back({start, reader.LastStop(), reader.LastEnd()});
    start = reader.LastStop();
  }
  try {
    reader.ReadLine();
    Check(false, "a line read past the end");
  } catch (const Failure& failure) {
    Check(failure.message() == kInputPastEnd, "reading past the end fails otherwise");
  }
  return reading;
}

std::string WithoutNuls(std::string_view bytes) {
  std::string kept;
  for (char c : bytes) {
    if (c != '\0') kept += c;
  }
  return kept;
}

void CheckSpans(const Reading& reading, std::string_view file) {
  std::uint64_t at = 0;
  LineEnd lastEnd = LineEnd::kCrLf;
  for (std::size_t k = 0; k < reading.lines.size(); ++k) {
    const LineSpan& span = reading.spans[k];
    Check(span.start == at && span.start <= span.stop && span.stop <= file.size(),
          "a span does not follow the one before inside the file");
    Check(lastEnd == LineEnd::kCrLf || lastEnd == LineEnd::kCr, "a line after the last one");
    const char* end = span.end == LineEnd::kCrLf ? "\r\n" : span.end == LineEnd::kCr ? "\r" : "";
    Check(WithoutNuls(file.substr(span.start, span.stop - span.start)) == reading.lines[k] + end,
          "a span holds other bytes than its line and line end");
    at = span.stop;
    lastEnd = span.end;
  }
  const std::string rest = WithoutNuls(file.substr(at));
  Check(rest.empty() ? lastEnd != LineEnd::kEndMark : rest.front() == '\x1A',
        "after the last line more than NULs and the end mark");
}

// The file as the lines must cover it: NULs gone, nothing from the first Ctrl-Z on.
std::string Counted(std::string_view bytes) {
  std::string counted;
  for (char c : bytes.substr(0, bytes.find('\x1A'))) {
    if (c != '\0') counted += c;
  }
  return counted;
}

void CheckLines(const std::vector<std::string>& lines, std::string_view file) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    Check(file.substr(at, line.size()) == line, "a line is not the next bytes of the file");
    for (std::size_t i = 0; i < line.size(); ++i) {
      Check(line[i] != '\r' || (i > 0 && line[i - 1] == '\n'), "a line holds its own end");
    }
    at += line.size();
    // A CR, with the LF that directly follows it, ends every line but maybe the last.
    if (at == file.size() && k + 1 == lines.size()) break;
    Check(at < file.size() && file[at] == '\r', "lines split at no CR");
    at += file.substr(at, 2) == "\r\n" ? 2 : 1;
  }
  Check(at == file.size(), "bytes lost at the end of the file");
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace updater;
  FuzzInput input(data, size);
  std::vector<std::size_t> chunks(static_cast<std::size_t>(input.Number(1, 8)));
  for (std::size_t& chunk : chunks) chunk = static_cast<std::size_t>(input.Number(1, 256));
  const std::string_view bytes = input.Rest();
  ChunkedFile whole(bytes, {bytes.size() + 1});
  ChunkedFile chunked(bytes, chunks);
  const Reading reading = ReadLines(whole);
  CheckLines(reading.lines, Counted(bytes));
  CheckSpans(reading, bytes);
  Check(ReadLines(chunked) == reading, "chunked reads give other lines or spans");
  return 0;
}
