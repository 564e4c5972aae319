#include "text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "failure.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::FailureOf;
using testing::kNoFailure;
using testing::kUnlimited;
using testing::MemoryInputFile;
using testing::MemoryOutputFile;

using namespace std::string_literals;

constexpr std::size_t kBufferSize = 64 * 1024;

std::vector<std::string> ReadAllLines(LineReader& reader) {
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
  return lines;
}

std::vector<std::string> ReadAllLines(const std::string& bytes, std::size_t chunk) {
  MemoryInputFile input(bytes, chunk);
  LineReader reader(input);
  return ReadAllLines(reader);
}

// Control bytes made visible, so a failing row can be read.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\n') {
      shown += "<LF>";
    } else if (c < 32) {
      shown += "<" + std::to_string(c) + ">";
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

const std::size_t kChunkSizes[] = {1, 2, 7, kUnlimited};

TEST(LineReader, LineEndRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\n", {"a", ""}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\n\rb\r\n", {"a\n\rb"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"a\rb", {"a", "b"}},
      {"a\0b\r\n"s, {"ab"}},
      {"a\r\n\032b", {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n", {"a\n"}},
      {"\n\r", {"\n\r"}},
      {"\n\r\r", {"\n\r"}},
      {"a\n\r\n\rb\rc", {"a\n\r\n\rb", "c"}},
      {"ab\032cd\r\n", {"ab"}},
      {"\x1A", {}},
      {"\x1A\r\n", {}},
      {"a\r\x1A\n", {"a"}},
      {"\xFF\x80\x7F\t\r\n", {"\xFF\x80\x7F\t"}},
      // NULs vanish as if they were not there, line ends around them included.
      {"\0\0"s, {}},
      {"a\r\n\0"s, {"a"}},
      {"a\r\0\nb"s, {"a", "b"}},
      {"a\n\0\rb\r"s, {"a\n\rb"}},
      {"\0a\0\0b\0\x1A"s, {"ab"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE("bytes " + Visible(c.bytes) + ", chunk " + std::to_string(chunk));
      MemoryInputFile input(c.bytes, chunk);
      LineReader reader(input);
      const std::vector<std::string> lines = ReadAllLines(reader);
      ASSERT_EQ(lines.size(), c.lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(Visible(lines[i]), Visible(c.lines[i])) << "line " << i;
      }
      // The batch run's warning of Unix line ends rests on this.
      const bool lineFeedInALine =
          std::any_of(c.lines.begin(), c.lines.end(),
                      [](const auto& line) { return line.find('\n') != std::string::npos; });
      EXPECT_EQ(reader.AnyLineHeldLineFeed(), lineFeedInALine);
    }
  }
}

// The line end rules byte by byte, as plainly as they can be written: what the
// reader's scan of whole buffers must agree with.
struct ModelLine {
  std::string text;
  LineEnd end;
};

std::vector<ModelLine> ModelLines(const std::string& bytes) {
  std::string kept;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c != '\0') kept.push_back(c);
  }
  const bool marked = bytes.find('\x1A') != std::string::npos;
  std::vector<ModelLine> lines;
  std::size_t i = 0;
  while (i < kept.size()) {
    ModelLine line{"", marked ? LineEnd::kEndMark : LineEnd::kFileEnd};
    bool afterLineFeed = false;
    while (i < kept.size()) {
      const char c = kept[i++];
      if (c == '\r' && !afterLineFeed) {
        line.end = LineEnd::kCr;
        if (i < kept.size() && kept[i] == '\n') {
          line.end = LineEnd::kCrLf;
          ++i;
        }
        break;
      }
      line.text.push_back(c);
      afterLineFeed = c == '\n';
    }
    lines.push_back(line);
  }
  return lines;
}

// Random files of mostly plain lines, each special byte and other codes now and then,
// over several buffers read in pieces of many sizes: every line, how it ended and
// whether it holds a code as the model has it, read line by line after AtEnd and by
// ReadNextLine alike.
TEST(LineReader, RandomFilesReadAsTheByteByByteRulesSay) {
  std::mt19937 random(4711);
  const std::string specials = "\r\n\0\x1A"s;
  for (int file = 0; file < 40; ++file) {
    std::string bytes;
    const std::size_t size = 3 * kBufferSize + random() % kBufferSize;
    // Half the files hold no end mark, so that they are read to their last byte.
    const unsigned marksPerMillion = file % 2 == 0 ? 0 : 3;
    while (bytes.size() < size) {
      const unsigned roll = random() % 1000000;
      if (roll < marksPerMillion) {
        bytes.push_back('\x1A');
      } else if (roll < 60000) {
        bytes.push_back(specials[random() % 3]);
      } else if (roll < 75000) {
        bytes.push_back("\t\x01\x07\x1F"[random() % 4]);
      } else if (roll < 160000) {
        bytes += "\r\n";
      } else {
        bytes.push_back(static_cast<char>(' ' + random() % 95));
      }
    }
    const std::vector<ModelLine> expected = ModelLines(bytes);
    for (const std::size_t chunk : {std::size_t{1000}, kBufferSize - 7, kUnlimited}) {
      for (const bool together : {false, true}) {
        SCOPED_TRACE("file " + std::to_string(file) + ", chunk " + std::to_string(chunk) +
                     (together ? ", ReadNextLine" : ", AtEnd and ReadLine"));
        MemoryInputFile input(bytes, chunk);
        LineReader reader(input);
        const auto next = [&](std::string_view& line) {
          if (together) return reader.ReadNextLine(line);
          if (reader.AtEnd()) return false;
          line = reader.ReadLine();
          return true;
        };
        std::size_t count = 0;
        for (std::string_view line; next(line); ++count) {
          ASSERT_LT(count, expected.size());
          ASSERT_EQ(Visible(std::string(line)), Visible(expected[count].text)) << "line " << count;
          ASSERT_EQ(reader.LastEnd(), expected[count].end) << "line " << count;
          const std::string& text = expected[count].text;
          const bool plain = std::none_of(
              text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
          ASSERT_EQ(reader.LastLineIsPlain(), plain) << "line " << count;
        }
        EXPECT_EQ(count, expected.size());
        EXPECT_TRUE(reader.AtEnd());
      }
    }
  }
}

// The reader passes over text a word at a time, the last bytes as a word that overlaps
// the one before: a line end, NUL, end mark or other control byte at any place in lines
// of every length up to a few words must be found exactly where it stands.
TEST(LineReader, ASpecialByteAnywhereInALineIsFoundWhereItStands) {
  for (std::size_t length = 1; length <= 30; ++length) {
    const std::string text = std::string("abcdefghijklmnopqrstuvwxyz0123").substr(0, length);
    for (std::size_t at = 0; at < length; ++at) {
      const std::string head = text.substr(0, at);
      const std::string tail = text.substr(at + 1);
      struct Case {
        char code;
        std::vector<std::string> lines;
      };
      const Case cases[] = {
          {'\x01', {head + '\x01' + tail, "next"}},
          {'\0', {head + tail, "next"}},
          {'\r', {head, tail, "next"}},
          {'\x1A', at == 0 ? std::vector<std::string>{} : std::vector<std::string>{head}},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(length) + ", code " +
                     std::to_string(static_cast<int>(c.code)) + " at " + std::to_string(at));
        EXPECT_EQ(ReadAllLines(head + c.code + tail + "\r\nnext", kUnlimited), c.lines);
      }
    }
  }
}

TEST(LineReader, LineEndsSplitAcrossTheBuffer) {
  // The reader asks for whole buffers, so these pairs straddle its first refill.
  const std::string head(kBufferSize - 1, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {head + "\r\nb", {head, "b"}},
      {head + "\n\ry", {head + "\n\ry"}},
      {head + "\r\r\n", {head, ""}},
      {head + "\r" + std::string(kBufferSize, '\0') + "\nz", {head, "z"}},
      {head + "a\032b", {head + "a"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {kUnlimited, kBufferSize, kBufferSize - 1}) {
      SCOPED_TRACE("case " + std::to_string(&c - cases) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(ReadAllLines(c.bytes, chunk), c.lines);
    }
  }
}

TEST(LineReader, AVeryLongLineComesBackWhole) {
  std::string line;
  for (int i = 0; i < 100000; ++i) line.push_back(static_cast<char>('!' + i % 90));
  for (std::size_t chunk : {std::size_t{7}, std::size_t{4096}, kUnlimited}) {
    SCOPED_TRACE(chunk);
    const std::vector<std::string> lines = ReadAllLines(line + "\r\nnext", chunk);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(lines[1], "next");
  }
}

struct Span {
  std::uint64_t start;
  std::uint64_t stop;
  LineEnd end;
  friend bool operator==(const Span&, const Span&) = default;
};

void PrintTo(const Span& span, std::ostream* out) {
  *out << span.start << ".." << span.stop << " end " << static_cast<int>(span.end);
}

std::vector<Span> SpansOf(LineReader& reader) {
  std::vector<Span> spans;
  std::uint64_t start = 0;
  while (!reader.AtEnd()) {
    reader.ReadLine();
    spans.push_back({start, reader.LastStop(), reader.LastEnd()});
    start = reader.LastStop();
  }
  return spans;
}

// Each line's bytes in the file, line end and dropped NULs included, and how it ended;
// NULs and the end mark after a last line lie past it.
TEST(LineReader, EachLineTellsWhereItLiesAndHowItEnded) {
  using enum LineEnd;
  const std::string head(kBufferSize - 1, 'x');
  const std::uint64_t h = head.size();
  const struct {
    std::string bytes;
    std::vector<Span> spans;
  } cases[] = {
      {"", {}},
      {"a\r\nb", {{0, 3, kCrLf}, {3, 4, kFileEnd}}},
      {"a\rb\r", {{0, 2, kCr}, {2, 4, kCr}}},
      {"a\nb\r\n\n\r", {{0, 5, kCrLf}, {5, 7, kFileEnd}}},
      {"a\0b\r\n"s, {{0, 5, kCrLf}}},
      {"a\r\0\nb"s, {{0, 4, kCrLf}, {4, 5, kFileEnd}}},
      {"a\r\0b"s, {{0, 3, kCr}, {3, 4, kFileEnd}}},
      {"\0\0a\r\n"s, {{0, 5, kCrLf}}},
      {"a\r\n\0\0"s, {{0, 3, kCrLf}}},
      {"ab\0\0"s, {{0, 2, kFileEnd}}},
      {"a\n\0"s, {{0, 2, kFileEnd}}},
      {"ab\x1A"
       "cd",
       {{0, 2, kEndMark}}},
      {"a\0\x1A\r\n"s, {{0, 1, kEndMark}}},
      {"a\r\x1A\n", {{0, 2, kCr}}},
      {"a\r\0\x1A"s, {{0, 3, kCr}}},
      {"\x1A", {}},
      {head + "\r\nb", {{0, h + 2, kCrLf}, {h + 2, h + 3, kFileEnd}}},
      {head + "\r" + std::string(kBufferSize, '\0') + "\nz",
       {{0, h + kBufferSize + 2, kCrLf}, {h + kBufferSize + 2, h + kBufferSize + 3, kFileEnd}}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE("bytes " + Visible(c.bytes.substr(0, 40)) + ", chunk " + std::to_string(chunk));
      MemoryInputFile input(c.bytes, chunk);
      LineReader reader(input);
      EXPECT_EQ(SpansOf(reader), c.spans);
    }
  }
}

TEST(LineReader, SkippingToALinesStartReadsOnFromThere) {
  const std::string first = "first\r\n";
  const std::string passed = std::string(3 * kBufferSize, 'p') + "\r\n";
  const std::string bytes = first + passed + "third\r\nfourth";
  const std::uint64_t third = first.size() + passed.size();
  for (std::size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    MemoryInputFile input(bytes, chunk);
    LineReader reader(input);
    EXPECT_EQ(reader.ReadLine(), "first");
    EXPECT_TRUE(reader.SkipTo(third));
    EXPECT_EQ(reader.ReadLine(), "third");
    EXPECT_EQ(reader.LastStop(), third + 7);
    EXPECT_EQ(reader.ReadLine(), "fourth");
    EXPECT_TRUE(reader.SkipTo(bytes.size()));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.SkipTo(bytes.size() + 1));
  }
  // The NULs before a line, passed over already, count as the line's bytes.
  MemoryInputFile input("a\r\n\0\0b\r\n"s, 1);
  LineReader reader(input);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_TRUE(reader.SkipTo(3));
  EXPECT_EQ(reader.ReadLine(), "b");
  EXPECT_EQ(reader.LastStop(), 8u);
}

// A line said to read ahead may be read kReadAhead bytes past its end, where the
// sanitizers watch: lines of every short length, ended every way, split by refills of
// every size, some held in the reader's own copy.
TEST(LineReader, LinesThatReadAheadCanBeReadThatFar) {
  std::mt19937 random(5);
  const std::string ends[] = {"\r\n", "\r", "\n", "\r\0\n"s, "\0"s};
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += std::string(random() % 100, static_cast<char>('a' + i % 26)) + ends[random() % 5];
  }
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{97}, kUnlimited}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    MemoryInputFile file(bytes, chunk);
    LineReader reader(file);
    std::size_t readAhead = 0;
    while (!reader.AtEnd()) {
      const std::string_view line = reader.ReadLine();
      if (!reader.LastLineReadsAhead()) continue;
      std::vector<char> ahead(line.size() + kReadAhead);
      std::memcpy(ahead.data(), line.data(), ahead.size());
      ASSERT_EQ(std::string_view(ahead.data(), line.size()), line);
      ++readAhead;
    }
    // The common line, ended by CR LF inside the buffer, reads ahead.
    if (chunk == kUnlimited) {
      EXPECT_GT(readAhead, 0u);
    }
  }
}

TEST(LineReader, ReadsThroughABufferNotByteByByte) {
  const std::string bytes(5 * kBufferSize, 'a');
  MemoryInputFile input(bytes + "\r\n", kUnlimited);
  LineReader reader(input);
  EXPECT_EQ(ReadAllLines(reader), std::vector<std::string>{bytes});
  EXPECT_GE(input.smallestRequest, kBufferSize);
  EXPECT_LE(input.reads, 7u);
}

TEST(LineReader, NothingAfterTheEndMarkIsRead) {
  const std::string bytes = "a\r\nb\x1A" + std::string(10 * kBufferSize, 'z');
  MemoryInputFile input(bytes, 7);
  LineReader reader(input);
  EXPECT_EQ(ReadAllLines(reader), (std::vector<std::string>{"a", "b"}));
  EXPECT_LE(input.position, std::size_t{14});
  const std::size_t reads = input.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), kInputPastEnd);
  EXPECT_EQ(input.reads, reads);
}

TEST(LineReader, ReadingAtTheEndIsInputPastEndOfFile) {
  const std::string files[] = {"", "a", "a\r\n", "a\x1A", "\0"s};
  for (const std::string& bytes : files) {
    SCOPED_TRACE(Visible(bytes));
    MemoryInputFile input(bytes, 1);
    LineReader reader(input);
    ReadAllLines(reader);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), kInputPastEnd);
    EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), kInputPastEnd);
  }
}

TEST(LineReader, AtEndDoesNotConsume) {
  MemoryInputFile input("ab\r\ncd", 1);
  LineReader reader(input);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "ab");
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "cd");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReader, ReadFailuresPropagate) {
  {
    MemoryInputFile input("never seen", kUnlimited);
    input.failAfterReads = 0;
    input.failure = kDiskMediaError;
    LineReader reader(input);
    EXPECT_EQ(FailureOf([&] { reader.AtEnd(); }), kDiskMediaError);
  }
  {
    // The line has no end in the first chunk, so the reader must read again.
    MemoryInputFile input("abc\r\n", 3);
    input.failAfterReads = 1;
    input.failure = kDeviceIoError;
    LineReader reader(input);
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), kDeviceIoError);
  }
}

TEST(LineWriter, EachLineEndsWithCrLfAndNoByteChanges) {
  struct Case {
    std::vector<std::string> lines;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"a", "b"}, "a\r\nb\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{"a\nb", "\r", "\x1A", "\0"s, "\xFF\t "}, "a\nb\r\n\r\r\n\x1A\r\n\0\r\n\xFF\t \r\n"s},
      {{std::string(300, 'w')}, std::string(300, 'w') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.bytes));
    MemoryOutputFile output;
    LineWriter writer(output);
    for (const std::string& line : c.lines) writer.WriteLine(line);
    writer.Flush();
    EXPECT_EQ(Visible(output.bytes), Visible(c.bytes));
    EXPECT_EQ(output.bytes.size(), c.bytes.size());
  }
}

TEST(LineWriter, HandsOverBigChunks) {
  MemoryOutputFile output;
  LineWriter writer(output);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "CONF=" + std::to_string(i);
    writer.WriteLine(line);
    expected += line + "\r\n";
  }
  writer.Flush();
  writer.Flush();
  EXPECT_EQ(output.bytes, expected);
  EXPECT_LE(output.writes, expected.size() / kBufferSize + 1);
}

TEST(LineWriter, LongLinesStayWhole) {
  const std::string line(3 * kBufferSize + 5, 'q');
  MemoryOutputFile output;
  LineWriter writer(output);
  writer.WriteLine("a");
  writer.WriteLine(line);
  writer.WriteLine("b");
  writer.Flush();
  EXPECT_EQ(output.bytes, "a\r\n" + line + "\r\nb\r\n");
}

// Writes a rebuilt line as the pass does: its start where PlaceFor says, or, for a rest
// too long for the buffer, with the rest from where it lies. The bytes of the room past
// the start are stored too and must never reach the file.
// Big outputs compared by where they first differ, not printed whole.
void ExpectSameBytes(const std::string& written, const std::string& expected) {
  ASSERT_EQ(written.size(), expected.size());
  const auto differs = std::mismatch(expected.begin(), expected.end(), written.begin());
  EXPECT_EQ(differs.first, expected.end())
      << "first difference at byte " << differs.first - expected.begin();
}

constexpr std::size_t kStartRoom = 32;

void WriteRebuilt(LineWriter& writer, std::string_view start, std::string_view rest,
                  bool readsAhead) {
  char* const place = writer.PlaceFor(kStartRoom, rest.size());
  if (place == nullptr) return writer.WriteLine(start, rest);
  std::memset(place, '#', kStartRoom);
  std::memcpy(place, start.data(), start.size());
  writer.EndPlacedLine(start.size(), rest, readsAhead);
}

// A start written in place, then a rest, comes out as the two texts joined wherever the
// buffer stands: near its end, where the whole room no longer fits, and with a rest
// long enough to go to the file without a copy.
TEST(LineWriter, AStartWrittenInPlaceIsWrittenAsItsTextAlone) {
  std::mt19937 random(7);
  const auto letter = [&random] { return static_cast<char>('a' + random() % 26); };
  MemoryOutputFile output;
  LineWriter writer(output);
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    std::string start(random() % (kStartRoom + 1), ' ');
    std::generate(start.begin(), start.end(), letter);
    std::string rest(i % 1000 == 999 ? 70000 + random() % 10 : random() % 40, ' ');
    std::generate(rest.begin(), rest.end(), letter);
    WriteRebuilt(writer, start, rest, false);
    expected += start + rest + "\r\n";
  }
  writer.Flush();
  ExpectSameBytes(output.bytes, expected);
}

// A line that may be read ahead, written whole or as a rebuilt line's rest, comes out
// as its own bytes alone, wherever the buffer stands.
TEST(LineWriter, LinesReadAheadAreWrittenAsTheirBytesAlone) {
  std::mt19937 random(9);
  const auto letter = [&random] { return static_cast<char>('a' + random() % 26); };
  MemoryOutputFile output;
  LineWriter writer(output);
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    // The bytes past the line are there to be read and must never reach the file.
    std::string held(random() % (2 * kReadAhead), ' ');
    std::generate(held.begin(), held.end(), letter);
    held += std::string(kReadAhead, '#');
    const std::string_view line(held.data(), held.size() - kReadAhead);
    if (i % 2 == 0) {
      writer.WriteLine(line, true);
      expected += std::string(line) + "\r\n";
    } else {
      std::string start(random() % (kStartRoom + 1), ' ');
      std::generate(start.begin(), start.end(), letter);
      WriteRebuilt(writer, start, line, true);
      expected += start + std::string(line) + "\r\n";
    }
  }
  writer.Flush();
  ExpectSameBytes(output.bytes, expected);
}

TEST(LineWriter, AFailingWritePropagates) {
  {
    MemoryOutputFile output;
    output.capacity = 10;
    LineWriter writer(output);
    writer.WriteLine("0123456789");
    EXPECT_EQ(FailureOf([&] { writer.Flush(); }), kDiskFull);
  }
  {
    MemoryOutputFile output;
    output.capacity = 100;
    LineWriter writer(output);
    EXPECT_EQ(FailureOf([&] { writer.WriteLine(std::string(2 * kBufferSize, 'x')); }), kDiskFull);
  }
}

TEST(LineWriter, WrittenLinesReadBackUnchanged) {
  const std::vector<std::string> lines = {
      "CONF=12,11", "", "  padded  ", "\xB0\xDB", std::string(70000, 'm'), "last"};
  MemoryOutputFile output;
  LineWriter writer(output);
  for (const std::string& line : lines) writer.WriteLine(line);
  writer.Flush();
  EXPECT_EQ(ReadAllLines(output.bytes, 5), lines);
}

// Keeps views of lines and their bytes as they were, and lets them all go when told.
struct ViewKeeper final : LineKeeper {
  void Keep(std::string_view view) { kept.emplace_back(view, std::string(view)); }
  void BeforeBufferReuse() noexcept override {
    ++told;
    CheckIntact();
    kept.clear();
  }
  void CheckIntact() {
    for (const auto& [view, bytes] : kept) intact = intact && view == bytes;
  }
  std::vector<std::pair<std::string_view, std::string>> kept;
  int told = 0;
  bool intact = true;
};

// The reader and the writer tell their keeper before the lines they handed out or
// placed can change: every view kept up to then is still the line it was.
TEST(LineKeeper, LinesKeptStayAsTheyWereUntilTheKeeperIsTold) {
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
  {
    MemoryInputFile input(lines, 1000);
    LineReader reader(input);
    ViewKeeper keeper;
    reader.KeepLinesFor(&keeper);
    std::string_view line;
    while (reader.ReadNextLine(line)) {
      if (reader.LastLineReadsAhead()) keeper.Keep(line);
    }
    keeper.CheckIntact();
    EXPECT_TRUE(keeper.intact);
    EXPECT_GT(keeper.told, 100);
  }
  {
    MemoryOutputFile output;
    LineWriter writer(output);
    ViewKeeper keeper;
    writer.KeepLinesFor(&keeper);
    for (int i = 0; i < 40000; ++i) {
      const std::string start = "CONF=" + std::to_string(i);
      const std::string rest = " placed " + std::to_string(i * 31);
      char* const place = writer.PlaceFor(kStartRoom, rest.size());
      ASSERT_NE(place, nullptr);
      start.copy(place, start.size());
      writer.EndPlacedLine(start.size(), rest, false);
      keeper.Keep({place, start.size() + rest.size()});
    }
    keeper.CheckIntact();
    EXPECT_TRUE(keeper.intact);
    EXPECT_GT(keeper.told, 1);
  }
}

}  // namespace
}  // namespace updater
