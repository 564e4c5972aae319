#pragma once
// Files in memory for the tests: an input that hands out its bytes in chunks of a
// chosen size and can fail or claim another length, an output that keeps what it is
// given, and a file system over a table of exact names.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "file_system.h"

namespace updater::testing {

inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

class MemoryInputFile : public InputFile {
 public:
  // At most `chunk` bytes per Read, so a test chooses where a reader's refills fall.
  explicit MemoryInputFile(std::string bytes, std::size_t chunk = kUnlimited);

  std::size_t Read(char* buffer, std::size_t size) override;
  std::uint64_t Length() override;

  // Set by the test: a length other than the bytes, as of a file that changes
  // underneath; the read after `failAfterReads` reads throws Failure(`failure`).
  std::optional<std::uint64_t> claimedLength;
  std::size_t failAfterReads = kUnlimited;
  std::string failure = kDeviceIoError;

  // Seen by the test.
  std::size_t position = 0;
  std::size_t reads = 0;
  std::size_t smallestRequest = kUnlimited;
  int lengthCalls = 0;

 private:
  std::string bytes_;
  std::size_t chunk_;
};

// Keeps every byte handed over; a write that would pass `capacity` fails with
// "Disk full" and stores nothing.
class MemoryOutputFile : public OutputFile {
 public:
  void Write(const char* data, std::size_t size) override;
  void Commit() override;

  std::string bytes;
  std::size_t writes = 0;
  std::size_t capacity = kUnlimited;
  bool committed = false;
  // Called by Commit with the bytes, if set.
  std::function<void(const std::string&)> onCommit;
};

// Names are looked up exactly as given: no patterns, no letter case, no directories.
// A committed new file takes its place in the table. Files it opens must not outlive it.
class MemoryFileSystem : public FileSystem {
 public:
  struct Entry {
    std::string bytes;
    std::size_t chunk = kUnlimited;
    std::optional<std::uint64_t> claimedLength;
  };

  std::string CurrentDirectory() override { return currentDirectory; }
  bool HasOrdinaryFile(std::string_view pattern) override { return files.contains(pattern); }
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  // Fails with "File already open" while an input of that exact name is open.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

  std::string currentDirectory = "C:\\";
  std::map<std::string, Entry, std::less<>> files;
  // Every name OpenInput opened, in order, and the file it opened last.
  std::vector<std::string> opened;
  MemoryInputFile* lastOpened = nullptr;

 private:
  std::shared_ptr<std::vector<std::string>> openNames_ =
      std::make_shared<std::vector<std::string>>();
};

}  // namespace updater::testing
