/*
 * Loads the map into memory once and answers lookups by old conference number from there. OpenMap
 * reads the whole records' bytes, FromBytes decodes them and builds an index with one slot for
 * each 16-bit value, and the lookups read both without changing them. The map then holds the file
 * it came from.
 */
#include "conference_map.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "failure.h"

namespace updater {

namespace {

constexpr std::size_t kRecordSize = 4;
constexpr int kLowestNumber = -32768;
constexpr int kHighestNumber = 32767;
constexpr std::size_t kNumberCount = 65536;
constexpr std::size_t kReadChunk = 64 * 1024;

// Going through unsigned char keeps a byte of 0x80 or more from spreading its sign into the other
// byte: 2C 01 gives 300, FF FF gives -1.
std::int16_t LittleEndianInt16(const char* bytes) {
  const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]));
  const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[1]));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

ConferenceMap ConferenceMap::FromBytes(std::string_view bytes) {
  ConferenceMap map;
  const std::size_t count = bytes.size() / kRecordSize;
  // Keeps recordCount() and the 32-bit index slots from overflowing.
  if (count > static_cast<std::size_t>(INT_MAX)) throw Failure(kOutOfMemory);
  map.records_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* record = bytes.data() + i * kRecordSize;
    map.records_.push_back({LittleEndianInt16(record), LittleEndianInt16(record + 2)});
  }
  // Walking backwards leaves each slot holding the earliest record with that oldNumber.
  map.firstIndex_.assign(kNumberCount, -1);
  for (std::size_t i = count; i-- > 0;) {
    // Shifts the signed number to a slot from 0 to 65535: -32768 takes slot 0, 5 takes slot 32773.
    const auto slot = static_cast<std::size_t>(map.records_[i].oldNumber - kLowestNumber);
    map.firstIndex_[slot] = static_cast<std::int32_t>(i);
  }
  return map;
}

ConfMapRecord ConferenceMap::ReadRecord(int k) const {
  if (k < 1 || k > recordCount())
    throw std::out_of_range("ReadRecord: no record " + std::to_string(k));
  return records_[static_cast<std::size_t>(k - 1)];
}

std::optional<ConfMapRecord> ConferenceMap::FindFirstRecord(
    const std::function<bool(const ConfMapRecord&)>& test) const {
  for (const ConfMapRecord& record : records_) {
    if (test(record)) return record;
  }
  return std::nullopt;
}

std::optional<ConfMapRecord> ConferenceMap::FindFirstWithOldNumber(int oldNumber) const {
  // The parameter is an int, so a number outside 16 bits has to be turned away before it becomes a
  // slot. A map not built by FromBytes has no index at all.
  if (oldNumber < kLowestNumber || oldNumber > kHighestNumber || firstIndex_.empty()) {
    return std::nullopt;
  }
  const std::int32_t index = firstIndex_[static_cast<std::size_t>(oldNumber - kLowestNumber)];
  if (index < 0) return std::nullopt;
  return records_[static_cast<std::size_t>(index)];
}

// The length is taken once: bytes that appear later are never read. A file that turns
// out shorter than its length gives the whole records it still holds.
ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path) {
  std::shared_ptr<InputFile> file = fileSystem.OpenInput(path);
  const std::uint64_t length = file->Length();
  // Drops a partial record at the end: a length of 10 gives 8.
  const std::uint64_t wanted = length - length % kRecordSize;
  if (wanted / kRecordSize > static_cast<std::uint64_t>(INT_MAX)) throw Failure(kOutOfMemory);

  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  while (bytes.size() < wanted) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), wanted - bytes.size()));
    const std::size_t got = file->Read(chunk.data(), ask);
    // Ends the loop when the file proves shorter than its length, which would otherwise never
    // reach `wanted`.
    if (got == 0) break;
    bytes.append(chunk.data(), std::min(got, ask));
  }

  ConferenceMap map = ConferenceMap::FromBytes(bytes);
  map.file_ = std::move(file);
  return map;
}

}  // namespace updater
