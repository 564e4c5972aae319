#pragma once
// The conference map UPDATE.DAT: 4-byte records of two signed 16-bit little-endian
// numbers, the conference before and after the re-sort, in file order.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

struct ConfMapRecord {
  std::int16_t oldNumber = 0;
  std::int16_t newNumber = 0;
  friend constexpr bool operator==(ConfMapRecord, ConfMapRecord) = default;
};

// Only the first record for an old number can ever be found, so the map keeps one
// slot per possible old number and nothing else: its size never grows with the file.
class ConferenceMap {
 public:
  ConferenceMap();
  // The records of `bytes`; a partial record at the end is ignored.
  static ConferenceMap FromBytes(std::string_view bytes);

  // Whole records in the file when it was opened (all of them, past 32767 too).
  int recordCount() const { return recordCount_; }
  // The first record, in file order, whose oldNumber is `oldNumber`.
  std::optional<ConfMapRecord> FindFirstWithOldNumber(int oldNumber) const {
    const auto slot = static_cast<std::uint64_t>(std::int64_t{oldNumber} - kLowestNumber);
    if (slot >= kNumberCount || !Listed(static_cast<std::size_t>(slot))) return std::nullopt;
    return ConfMapRecord{static_cast<std::int16_t>(oldNumber), newNumberOf_[slot]};
  }

 private:
  static constexpr int kLowestNumber = -32768;
  static constexpr std::size_t kNumberCount = 65536;
  static constexpr std::size_t kWordBits = 32;

  // Takes the whole records at the start of `bytes`, after those taken before.
  void AddRecords(std::string_view bytes);

  bool Listed(std::size_t slot) const {
    return (listed_[slot / kWordBits] >> (slot % kWordBits) & 1u) != 0;
  }

  // By oldNumber + 32768, where listed_ has the slot's bit: 136 KB in all, which leaves
  // room for the pass where a DOS program has under 400 KB of heap in all.
  std::vector<std::int16_t> newNumberOf_;
  std::vector<std::uint32_t> listed_;
  int recordCount_ = 0;
  std::shared_ptr<InputFile> file_;
  friend ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path);
};

// Opens the map read-only and loads its records; throws Failure as the file system does.
ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path);

}  // namespace updater
