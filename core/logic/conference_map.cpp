#include "conference_map.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "failure.h"

namespace updater {

namespace {

constexpr std::size_t kRecordSize = 4;
constexpr std::size_t kReadChunk = 64 * 1024;  // a multiple of the record size

std::int16_t LittleEndianInt16(const char* bytes) {
  const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]));
  const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[1]));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

ConferenceMap::ConferenceMap() : newNumberOf_(kNumberCount), listed_(kNumberCount / kWordBits) {}

void ConferenceMap::AddRecords(std::string_view bytes) {
  const std::size_t count = bytes.size() / kRecordSize;
  if (count > static_cast<std::size_t>(INT_MAX - recordCount_)) throw Failure(kOutOfMemory);
  for (std::size_t i = 0; i < count; ++i) {
    const char* record = bytes.data() + i * kRecordSize;
    const auto slot = static_cast<std::size_t>(LittleEndianInt16(record) - kLowestNumber);
    // A later record for the same old number can never be found.
    if (Listed(slot)) continue;
    newNumberOf_[slot] = LittleEndianInt16(record + 2);
    listed_[slot / kWordBits] |= std::uint32_t{1} << (slot % kWordBits);
  }
  recordCount_ += static_cast<int>(count);
}

ConferenceMap ConferenceMap::FromBytes(std::string_view bytes) {
  ConferenceMap map;
  map.AddRecords(bytes);
  return map;
}

// The length is taken once: bytes that appear later are never read. A file that turns
// out shorter than its length gives the whole records it still holds. The records are
// taken chunk by chunk, so memory stays the same whatever the size of the map.
ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path) {
  std::shared_ptr<InputFile> file = fileSystem.OpenInput(path);
  const std::uint64_t length = file->Length();
  std::uint64_t left = length - length % kRecordSize;
  if (left / kRecordSize > static_cast<std::uint64_t>(INT_MAX)) throw Failure(kOutOfMemory);

  ConferenceMap map;
  std::string chunk(kReadChunk, '\0');
  std::size_t held = 0;  // bytes in `chunk` not yet taken: part of a record
  while (left > 0) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() - held, left));
    const std::size_t got = std::min(file->Read(chunk.data() + held, ask), ask);
    if (got == 0) break;
    left -= got;
    held += got;
    const std::size_t whole = held - held % kRecordSize;
    map.AddRecords(std::string_view(chunk.data(), whole));
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= whole;
  }
  map.file_ = std::move(file);
  return map;
}

}  // namespace updater
