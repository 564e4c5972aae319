#pragma once
// The conference map UPDATE.DAT: 4-byte records of two signed 16-bit little-endian
// numbers, the conference before and after the re-sort, in file order.

#include <cstdint>
#include <functional>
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

class ConferenceMap {
 public:
  // The records of `bytes`; a partial record at the end is ignored.
  static ConferenceMap FromBytes(std::string_view bytes);

  // Whole records in the file when it was opened (all of them, past 32767 too).
  int recordCount() const { return static_cast<int>(records_.size()); }
  // Record k, 1 <= k <= recordCount().
  ConfMapRecord ReadRecord(int k) const;
  // The first record, in file order, for which `test` holds.
  std::optional<ConfMapRecord> FindFirstRecord(
      const std::function<bool(const ConfMapRecord&)>& test) const;
  // The same as FindFirstRecord with the test "oldNumber equals `oldNumber`", in
  // constant time.
  std::optional<ConfMapRecord> FindFirstWithOldNumber(int oldNumber) const;

  // The open file the records came from (kept open while the map is in use), if any.
  InputFile* file() const { return file_.get(); }

 private:
  std::vector<ConfMapRecord> records_;
  std::vector<std::int32_t> firstIndex_;  // by oldNumber + 32768; -1 for none
  std::shared_ptr<InputFile> file_;
  friend ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path);
};

// Opens the map read-only and loads its records; throws Failure as the file system does.
ConferenceMap OpenMap(FileSystem& fileSystem, std::string_view path);

}  // namespace updater
