#pragma once
// The updaters' file system on a POSIX host. DOS-style names are looked up one
// component at a time, the exact host name first and otherwise any entry whose code
// page 437 rendering matches ignoring case; host-style names are host paths, every
// component taken exactly as spelled. A new file is written beside its target in a
// temporary file and takes the target's place only by Commit.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "posix_lookup.h"
#include "posix_output_file.h"

namespace updater {

class PosixFileSystem : public FileSystem {
 public:
  // Relative names resolve against `baseDirectory`, a host path; empty means the
  // process's current directory at the time of each call. `temporaries` chooses how
  // new files are written until Commit.
  explicit PosixFileSystem(std::string baseDirectory = {},
                           TemporaryFiles temporaries = TemporaryFiles::kUnnamedWhereSupported,
                           NameStyle names = NameStyle::kDos);

  // Host names join with one "/".
  std::string JoinName(std::string_view directory, std::string_view name) const override;
  bool HoldsOrdinaryFile(std::string_view directory) override;
  // DOS style: the base directory rendered with "\" and no drive letter:
  // "\home\sysop\fido", the root as "\". A rendering can stand for several host
  // directories ("?" for any character it cannot show), so names that begin with the
  // returned text resolve those leading components to the directory it was taken
  // from, which stays open for that, however long its path. Host style: the host path.
  // Throws Failure when the directory cannot be opened.
  std::string CurrentDirectory() override;
  bool HasOrdinaryFile(std::string_view pattern) override;
  // Run by root, follows only root's own symbolic links, in the directories on the way
  // as on the file itself.
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  // A symbolic link at `name` is followed only when it is the running user's and leads,
  // through more links of theirs, to a file; otherwise it fails with the link's message
  // and `name` as the subject. The directories on the way are as for OpenInput.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

  // The device and inode of a file, whatever name or link it was reached by.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

 private:
  std::string baseDirectory_;
  TemporaryFiles temporaries_;
  NameStyle names_;
  // The components of the text CurrentDirectory returned last, and the directory
  // behind them; no descriptor while there is none.
  std::vector<std::string> startComponents_;
  UniqueFd startDirectory_;
  // The identities of the inputs still open, one entry per input; shared with them so
  // that each takes its own entry out when it closes.
  std::shared_ptr<std::vector<FileIdentity>> openInputs_;
};

}  // namespace updater
