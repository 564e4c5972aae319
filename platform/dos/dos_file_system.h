#pragma once
// The updaters' file system on DOS: the names are the system's own, so both name
// styles pass them to int 21h as given, and DOS upper-cases them. The search takes
// ordinary files only; a file open for reading is known by its canonical name
// (int 21h AH=60h), whatever name reached it; a new file is written as
// dos_output_file.h tells.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

// Host names differ only in taking no pattern, as a command line's never do.
class DosFileSystem : public FileSystem {
 public:
  explicit DosFileSystem(NameStyle names = NameStyle::kDos);

  bool HoldsOrdinaryFile(std::string_view directory) override;
  // The current drive and directory, "C:\CORVAN", the root as "C:\". Throws Failure
  // when DOS cannot tell them.
  std::string CurrentDirectory() override;
  bool HasOrdinaryFile(std::string_view pattern) override;
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

 private:
  NameStyle names_;
  std::shared_ptr<std::vector<std::string>> openInputs_;  // canonical names
};

// Calls `found` with the name and attributes of each entry a search for `pattern`
// (attribute 0: files, read-only ones included) lists, until it answers true; true
// then. Throws Failure for a name that cannot go to DOS.
bool SearchFiles(std::string_view pattern,
                 const std::function<bool(std::string_view name, std::uint8_t attributes)>& found);

// The canonical name DOS gives `name` (drive, full path, upper case, SUBST and JOIN
// seen through); a Failure when it cannot.
std::string TrueName(std::string_view name);

}  // namespace updater
