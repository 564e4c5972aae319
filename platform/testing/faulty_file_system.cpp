/*
 * Wraps an inner file system and throws a Failure at chosen points, handing the remaining work to
 * the inner one. The setters only store a fault; the later open, write and commit calls consult
 * it. Files are wrapped at opening whether or not a fault is set. An input copies its read budget
 * when opened, so a later FailReadsAfter leaves it alone, while outputs hold references to the
 * write room and commit fault and see later changes.
 */
#include "faulty_file_system.h"

#include <algorithm>
#include <utility>

#include "ascii.h"
#include "failure.h"

namespace updater {

namespace {

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  // A longer suffix has to be turned away first, or the iterator subtraction below would start
  // before the name.
  if (suffix.size() > name.size()) return false;
  return std::equal(
      suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
      [](char left, char right) { return UpperCaseLetter(left) == UpperCaseLetter(right); });
}

class FaultyInputFile : public InputFile {
 public:
  FaultyInputFile(std::unique_ptr<InputFile> inner, std::optional<std::uint64_t> goodBytes,
                  std::string message)
      : inner_(std::move(inner)), goodBytes_(goodBytes), message_(std::move(message)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    if (!goodBytes_) return inner_->Read(buffer, size);
    // Checked before the inner read, so the fault comes even when the data ends exactly at the
    // budget. With a budget of 10 and requests of 8, reads can give 8 bytes, then 2, then throw.
    if (*goodBytes_ == 0) throw Failure(message_);
    const std::size_t count = inner_->Read(buffer, std::min<std::uint64_t>(size, *goodBytes_));
    *goodBytes_ -= count;
    return count;
  }
  std::uint64_t Length() override { return inner_->Length(); }
  unsigned Permissions() const override { return inner_->Permissions(); }

 private:
  std::unique_ptr<InputFile> inner_;
  std::optional<std::uint64_t> goodBytes_;  // none: no fault
  std::string message_;
};

class FaultyOutputFile : public OutputFile {
 public:
  // `room` and `commitFault` belong to the file system: faults set later still apply.
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, std::optional<std::uint64_t>& room,
                   const std::optional<std::string>& commitFault)
      : inner_(std::move(inner)), room_(room), commitFault_(commitFault) {}

  void Write(const char* data, std::size_t size) override {
    // An exact fit succeeds: with room 5, writing 5 bytes leaves 0 and the next non-empty write
    // throws. The room is shared, so writing to one file shrinks what the others can take.
    if (room_ && size > *room_) {
      // Like a disk that fills up: what fits is stored, then the write fails.
      inner_->Write(data, static_cast<std::size_t>(*room_));
      *room_ = 0;
      throw Failure(kDiskFull);
    }
    inner_->Write(data, size);
    if (room_) *room_ -= size;
  }
  void Commit() override {
    // Thrown before the inner commit is reached, so the inner file stays uncommitted.
    if (commitFault_) throw Failure(*commitFault_);
    inner_->Commit();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  std::optional<std::uint64_t>& room_;
  const std::optional<std::string>& commitFault_;
};

}  // namespace

void FaultyFileSystem::FailOpenInput(std::string nameSuffix, std::string message) {
  openInputFault_ = NameFault{std::move(nameSuffix), std::move(message)};
}

void FaultyFileSystem::FailReadsAfter(std::string nameSuffix, std::uint64_t goodBytes,
                                      std::string message) {
  readFault_ = NameFault{std::move(nameSuffix), std::move(message), goodBytes};
}

void FaultyFileSystem::FailWritesAfter(std::uint64_t goodBytes) {
  writeRoom_ = goodBytes;
}

void FaultyFileSystem::FailOpenOutput(std::string message) {
  openOutputFault_ = std::move(message);
}

void FaultyFileSystem::FailCommit(std::string message) {
  commitFault_ = std::move(message);
}

void FaultyFileSystem::AfterSearch(std::function<void(std::string_view)> hook) {
  afterSearch_ = std::move(hook);
}

bool FaultyFileSystem::HasOrdinaryFile(std::string_view pattern) {
  const bool found = inner_.HasOrdinaryFile(pattern);
  // The answer is already fixed here, so a hook that removes the file makes the later open fail
  // although the search found it.
  if (afterSearch_) afterSearch_(pattern);
  return found;
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenInput(std::string_view name) {
  if (openInputFault_ && EndsWithIgnoringCase(name, openInputFault_->nameSuffix)) {
    throw Failure(openInputFault_->message);
  }
  auto inner = inner_.OpenInput(name);
  if (readFault_ && EndsWithIgnoringCase(name, readFault_->nameSuffix)) {
    return std::make_unique<FaultyInputFile>(std::move(inner), readFault_->goodBytes,
                                             readFault_->message);
  }
  return std::make_unique<FaultyInputFile>(std::move(inner), std::nullopt, std::string());
}

std::unique_ptr<OutputFile> FaultyFileSystem::OpenOutput(std::string_view name,
                                                         const InputFile* original) {
  if (openOutputFault_) throw Failure(*openOutputFault_);
  return std::make_unique<FaultyOutputFile>(inner_.OpenOutput(name, original), writeRoom_,
                                            commitFault_);
}

}  // namespace updater
