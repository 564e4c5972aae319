/*
 * Keeps files as byte strings and serves them through input and output objects. Opening an input
 * copies the entry's bytes, so a later commit to that name does not change what it reads. An
 * output gathers its own bytes and reaches the stored files only through its commit callback.
 * OpenOutput refuses names on the open list, which the inputs share and maintain.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace updater::testing {

namespace {

// An input of the file system, taking its name off the open list when it closes.
class ListedInputFile : public MemoryInputFile {
 public:
  ListedInputFile(const MemoryFileSystem::Entry& entry, std::string name,
                  std::shared_ptr<std::vector<std::string>> openNames)
      : MemoryInputFile(entry.bytes, entry.chunk),
        name_(std::move(name)),
        openNames_(std::move(openNames)) {
    claimedLength = entry.claimedLength;
    openNames_->push_back(name_);
  }
  ~ListedInputFile() override {
    // A name opened twice is listed twice and each close removes one entry, so outputs stay
    // refused until the last input closes.
    const auto listed = std::find(openNames_->begin(), openNames_->end(), name_);
    if (listed != openNames_->end()) openNames_->erase(listed);
  }
  ListedInputFile(const ListedInputFile&) = delete;
  ListedInputFile& operator=(const ListedInputFile&) = delete;

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> openNames_;
};

}  // namespace

MemoryInputFile::MemoryInputFile(std::string bytes, std::size_t chunk)
    : bytes_(std::move(bytes)), chunk_(chunk) {}

std::size_t MemoryInputFile::Read(char* buffer, std::size_t size) {
  // With failAfterReads at 2, two reads succeed and the third throws; the counter then stays at 2,
  // so further reads throw too.
  if (reads == failAfterReads) throw Failure(failure);
  ++reads;
  smallestRequest = std::min(smallestRequest, size);
  const std::size_t count = std::min({size, chunk_, bytes_.size() - position});
  std::memcpy(buffer, bytes_.data() + position, count);
  position += count;
  return count;
}

std::uint64_t MemoryInputFile::Length() {
  ++lengthCalls;
  return claimedLength.value_or(bytes_.size());
}

void MemoryOutputFile::Write(const char* data, std::size_t size) {
  // Subtracting avoids a sum that could wrap around. A write that does not fit stores none of its
  // bytes.
  if (size > capacity - bytes.size()) throw Failure(kDiskFull);
  bytes.append(data, size);
  ++writes;
}

void MemoryOutputFile::Commit() {
  committed = true;
  if (onCommit) onCommit(bytes);
}

std::unique_ptr<InputFile> MemoryFileSystem::OpenInput(std::string_view name) {
  const auto found = files.find(name);
  if (found == files.end()) throw Failure(kFileNotFound);
  opened.emplace_back(name);
  auto file = std::make_unique<ListedInputFile>(found->second, std::string(name), openNames_);
  lastOpened = file.get();
  return file;
}

std::unique_ptr<OutputFile> MemoryFileSystem::OpenOutput(std::string_view name,
                                                         const InputFile* /*original*/) {
  if (std::find(openNames_->begin(), openNames_->end(), name) != openNames_->end()) {
    throw Failure(kFileAlreadyOpen);
  }
  auto file = std::make_unique<MemoryOutputFile>();
  // The callback captures this, so the file system has to be alive when the file commits.
  file->onCommit = [this, key = std::string(name)](const std::string& bytes) {
    files[key] = Entry{bytes, kUnlimited, std::nullopt};
  };
  return file;
}

}  // namespace updater::testing
