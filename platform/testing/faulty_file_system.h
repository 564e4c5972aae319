#pragma once
// A file system that fails on demand, over a real one: for the failures that are
// hard to cause for real (a disk that fills up, a read error, a file that vanishes
// between the search and the open). Without faults set it passes everything through.
// Files it opens must not outlive it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file_system.h"

namespace updater {

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // Faults on a name apply to every name ending in `nameSuffix`, ignoring case.
  void FailOpenInput(std::string nameSuffix, std::string message);
  // Reads of a file opened afterwards deliver `goodBytes`, then fail with `message`.
  void FailReadsAfter(std::string nameSuffix, std::uint64_t goodBytes, std::string message);
  // From now on the new files, open ones included, take `goodBytes` between them, as a
  // disk with that much room would; then every write fails with "Disk full".
  void FailWritesAfter(std::uint64_t goodBytes);
  void FailOpenOutput(std::string message);
  // Commit of any new file, open ones included, fails with `message`.
  void FailCommit(std::string message);
  // Called with the pattern after each search, once the answer is known.
  void AfterSearch(std::function<void(std::string_view pattern)> hook);

  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  bool HasOrdinaryFile(std::string_view pattern) override;
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  // The inner file system still holds every input opened here, so it still tells
  // which names are open.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

 private:
  struct NameFault {
    std::string nameSuffix;
    std::string message;
    std::uint64_t goodBytes = 0;
  };

  FileSystem& inner_;
  std::optional<NameFault> openInputFault_;
  std::optional<NameFault> readFault_;
  std::optional<std::string> openOutputFault_;
  // Shared with the new files it has opened.
  std::optional<std::uint64_t> writeRoom_;
  std::optional<std::string> commitFault_;
  std::function<void(std::string_view)> afterSearch_;
};

}  // namespace updater
