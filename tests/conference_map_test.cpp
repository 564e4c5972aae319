/*
 * Checks a map that finds conference records by their old number, loaded from bytes in memory or
 * through a file. A record is two signed 16-bit little-endian words, the old number and then the
 * new one; leftover bytes at the end form no record, and the earliest record wins among
 * duplicates. RecordsOf and FirstWithOldNumber give the expected answers by plain scanning. The
 * file tests use MemoryFileSystem, where each file has its content, the most bytes one read hands
 * over and the length it claims, so short reads and files that change size can be staged.
 */
#include "conference_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace updater {
namespace {

// Taking ints lets bytes such as 0xFF be written without a cast at each one, and appending one by
// one keeps zero bytes, at which a string made from a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

using testing::MapBytes;

// The records of map bytes in file order, and the first one a test holds for: the
// plain reading and search that the map's index must agree with.
std::vector<ConfMapRecord> RecordsOf(std::string_view bytes) {
  std::vector<ConfMapRecord> records;
  // A tail of fewer than four bytes is dropped: 10 bytes give records at 0 and 4. The sum stands
  // on the left because size() - 4 would wrap around for shorter input.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const auto word = [&](std::size_t at) {
      // Going through unsigned char stops a byte above 0x7F from spreading its sign into the other
      // half. The bytes 00 80 make 0x8000, which becomes -32768.
      return static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8)));
    };
    records.push_back({word(i), word(i + 2)});
  }
  return records;
}

std::optional<ConfMapRecord> FirstWithOldNumber(const std::vector<ConfMapRecord>& records,
                                                int oldNumber) {
  for (const ConfMapRecord& record : records) {
    // The stored number is widened to int for the comparison, so 65535 does not match a record of
    // -1.
    if (record.oldNumber == oldNumber) return record;
  }
  return std::nullopt;
}

using testing::MemoryFileSystem;

constexpr const char* kMapPath = "C:\\HUB\\UPDATE.DAT";

TEST(ConferenceMap, RecordCountIsWholeRecordsOfTheLength) {
  struct Case {
    std::size_t length;
    int records;
  };
  // The counts 32767 and 32768 lie on both sides of the largest signed 16-bit value, so a count
  // kept in 16 bits would show.
  const Case cases[] = {{0, 0},
                        {3, 0},
                        {4, 1},
                        {10, 2},
                        {4 * 32767, 32767},
                        {4 * 32768, 32768},
                        {4 * 32768 + 2, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A pattern that differs byte to byte, so a misplaced record boundary shows.
    std::string bytes(c.length, '\0');
    // The factor 7 alone would repeat every 256 bytes; the added i / 256 shifts each such stretch.
    // Byte 0 is 0, while byte 256 is 1793, stored as 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);

    const ConferenceMap fromBytes = ConferenceMap::FromBytes(bytes);
    EXPECT_EQ(fromBytes.recordCount(), c.records);

    // Reads of 3 bytes never line up with records; the trailing bytes must stay unread.
    MemoryFileSystem fs;
    fs.files[kMapPath] = {bytes, 3, c.length};
    const ConferenceMap opened = OpenMap(fs, kMapPath);
    EXPECT_EQ(opened.recordCount(), c.records);
    // Reading must end at the last whole record, for 10 bytes at position 8, even though more
    // bytes are there.
    EXPECT_EQ(fs.lastOpened->position, static_cast<std::size_t>(c.records) * 4);
    // Both ways of loading find the first and the last record as the bytes hold them.
    const std::vector<ConfMapRecord> records = RecordsOf(bytes);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(c.records));
    // front() and back() below are undefined on an empty vector.
    if (records.empty()) continue;
    for (const ConfMapRecord& record : {records.front(), records.back()}) {
      // The last record's old number may also occur earlier in the pattern, so the expected answer
      // is searched for and not taken to be the record itself.
      const std::optional<ConfMapRecord> first = FirstWithOldNumber(records, record.oldNumber);
      ASSERT_EQ(opened.FindFirstWithOldNumber(record.oldNumber), first);
      ASSERT_EQ(fromBytes.FindFirstWithOldNumber(record.oldNumber), first);
    }
  }
}

TEST(ConferenceMap, WordsAreSignedLittleEndian) {
  // Four records and one stray byte, 0xAA. In the last record 34 12 reads as 0x1234, and 01 FF as
  // 0xFF01, which is 65281 - 65536 = -255.
  const ConferenceMap map =
      ConferenceMap::FromBytes(Bytes({0x0C, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x80,
                                      0xFF, 0x7F, 0x34, 0x12, 0x01, 0xFF, 0xAA}));
  ASSERT_EQ(map.recordCount(), 4);
  const ConfMapRecord records[] = {{12, 7}, {-1, 5}, {-32768, 32767}, {0x1234, -255}};
  for (const ConfMapRecord& record : records) {
    SCOPED_TRACE(record.oldNumber);
    EXPECT_EQ(map.FindFirstWithOldNumber(record.oldNumber), record);
  }
}

TEST(ConferenceMap, EarliestRecordWinsAmongDuplicates) {
  // An index sorted by old number that lost the file order among equals could answer 5 with {5,
  // 51} or 7 with {7, 7}.
  const ConferenceMap map =
      ConferenceMap::FromBytes(MapBytes({{5, 50}, {7, 70}, {5, 51}, {7, 71}, {7, 7}, {9, 9}}));
  struct Case {
    int oldNumber;
    std::optional<ConfMapRecord> found;
  };
  const Case cases[] = {{5, ConfMapRecord{5, 50}},
                        {7, ConfMapRecord{7, 70}},
                        {9, ConfMapRecord{9, 9}},
                        {6, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldNumber);
    EXPECT_EQ(map.FindFirstWithOldNumber(c.oldNumber), c.found);
  }
}

TEST(ConferenceMap, EmptyMapsFindNothing) {
  const ConferenceMap maps[] = {ConferenceMap{}, ConferenceMap::FromBytes(""),
                                ConferenceMap::FromBytes("abc")};
  for (const ConferenceMap& map : maps) {
    EXPECT_EQ(map.recordCount(), 0);
    // ASSERT ends the test at the first wrong number; EXPECT could report up to 65536 of them for
    // each map.
    for (int n = -32768; n <= 32767; ++n) ASSERT_EQ(map.FindFirstWithOldNumber(n), std::nullopt);
  }
}

TEST(ConferenceMap, NumbersBeyondSixteenBitsHaveNoRecord) {
  // These are the numbers that the searched ones would turn into if cut to 16 bits: 32768 to
  // -32768, -32769 to 32767, 65535 to -1 and 65536 to 0. A search that narrows before it checks
  // the range would find a record here.
  const ConferenceMap map =
      ConferenceMap::FromBytes(MapBytes({{-32768, 1}, {32767, 2}, {0, 3}, {-1, 4}}));
  for (int n : {32768, -32769, 65535, 65536, -65536, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(map.FindFirstWithOldNumber(n), std::nullopt);
  }
  EXPECT_EQ(map.FindFirstWithOldNumber(-32768), (ConfMapRecord{-32768, 1}));
  EXPECT_EQ(map.FindFirstWithOldNumber(32767), (ConfMapRecord{32767, 2}));
}

TEST(ConferenceMap, IndexedSearchAgreesWithLinearSearchForEveryNumber) {
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> crowded(-12, 12);
  std::uniform_int_distribution<int> anywhere(-32768, 32767);
  std::vector<ConfMapRecord> records;
  for (int i = 0; i < 400; ++i) {
    // Three of four numbers fall among just 25 values, which gives long chains of duplicates; the
    // fourth may lie anywhere. The new number is the position in the file, so picking the wrong
    // duplicate shows.
    const int oldNumber = (i % 4 == 0) ? anywhere(random) : crowded(random);
    records.push_back({static_cast<std::int16_t>(oldNumber), static_cast<std::int16_t>(i)});
  }
  // Both ends of the range get a record whatever the random numbers were, and the second -32768
  // must lose to an earlier one.
  records.push_back({-32768, 1000});
  records.push_back({32767, 1001});
  records.push_back({-32768, 1002});
  const ConferenceMap map = ConferenceMap::FromBytes(MapBytes(records));
  ASSERT_EQ(map.recordCount(), static_cast<int>(records.size()));

  // The counter is an int because a 16-bit one could never exceed 32767 and end the loop.
  for (int n = -32768; n <= 32767; ++n) {
    ASSERT_EQ(map.FindFirstWithOldNumber(n), FirstWithOldNumber(records, n)) << "oldNumber " << n;
  }
}

TEST(OpenMap, ReadsThroughShortReadsAndKeepsTheFileOpen) {
  const std::vector<ConfMapRecord> records = {{12, 7}, {-1, 5}, {300, -300}, {12, 8}, {0, 0}};
  // Limits of 1 and 3 bytes cut through words, 2 cuts between the words of a record, 5 runs across
  // records, and 4096 hands over all 22 bytes at once.
  for (std::size_t maxRead : {1, 2, 3, 5, 4096}) {
    SCOPED_TRACE(maxRead);
    MemoryFileSystem fs;
    const std::string bytes = MapBytes(records) + "xy";
    fs.files[kMapPath] = {bytes, maxRead, bytes.size()};

    const ConferenceMap map = OpenMap(fs, kMapPath);
    EXPECT_EQ(fs.opened, std::vector<std::string>{kMapPath});
    // Still open: the map's file cannot be taken for the new file.
    EXPECT_EQ(testing::FailureOf([&] { fs.OpenOutput(kMapPath, nullptr); }), kFileAlreadyOpen);
    // The length is asked for once, so the record count cannot shift while the file is being read.
    EXPECT_EQ(fs.lastOpened->lengthCalls, 1);
    ASSERT_EQ(map.recordCount(), 5);
    for (const ConfMapRecord& record : records) {
      EXPECT_EQ(map.FindFirstWithOldNumber(record.oldNumber),
                FirstWithOldNumber(records, record.oldNumber));
    }
    EXPECT_EQ(map.FindFirstWithOldNumber(12), (ConfMapRecord{12, 7}));
  }
}

TEST(OpenMap, LengthAtOpeningFixesTheRecords) {
  const std::string bytes = MapBytes({{1, 10}, {2, 20}, {3, 30}});
  struct Case {
    const char* name;
    std::size_t contentLength;
    std::uint64_t claimedLength;
    int records;
  };
  // The count follows the smaller of content and claimed length, divided by four and rounded down:
  // 12 and 9 give 9 / 4 = 2, while 12 and 16 give 12 / 4 = 3. Running out of bytes early is no
  // failure.
  const Case cases[] = {
      {"grown after the length was taken", 12, 8, 2},
      {"grown by a partial record", 12, 9, 2},
      {"shrunk below its length", 12, 16, 3},
      {"shrunk into a partial record", 10, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    fs.files[kMapPath] = {bytes.substr(0, c.contentLength), 3, c.claimedLength};
    const ConferenceMap map = OpenMap(fs, kMapPath);
    ASSERT_EQ(map.recordCount(), c.records);
    // Record n holds the pair n and 10n, so the count is also the old number of the last record
    // that was kept.
    EXPECT_EQ(map.FindFirstWithOldNumber(c.records),
              (ConfMapRecord{static_cast<std::int16_t>(c.records),
                             static_cast<std::int16_t>(c.records * 10)}));
    EXPECT_EQ(map.FindFirstWithOldNumber(3).has_value(), c.records == 3);
  }
}

TEST(OpenMap, FailureToOpenReachesTheCaller) {
  MemoryFileSystem fs;
  try {
    OpenMap(fs, kMapPath);
    // Reached only if OpenMap returns; FAIL then leaves the test at once.
    FAIL() << "opened a map that is not there";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), kFileNotFound);
  }
}

}  // namespace
}  // namespace updater
