#pragma once
// The file system as the updaters see it: DOS-style names (either "\" or "/" as the
// separator), found regardless of letter case. Every failure is a Failure carrying
// the message of its class ("File not found", "Permission denied", ...).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `size` bytes; 0 only at the end of the file.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // The length in bytes at this moment.
  virtual std::uint64_t Length() = 0;
  // Who may read and write the file, as POSIX permission bits (0640: the owner reads
  // and writes, the group reads); a host without them answers as for anyone.
  virtual unsigned Permissions() const { return 0666; }
};

// A new file. Nothing of it appears under its name until Commit succeeds; a file
// destroyed without Commit leaves the name as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
  // Stores every byte durably under the file's name, replacing any earlier file.
  virtual void Commit() = 0;
};

// How a file system reads the names it is given.
enum class NameStyle {
  // Typed at the screens: code page 437, "\\" or "/" between components, found
  // regardless of letter case, "*" and "?" taken as patterns where a search allows them.
  kDos,
  // Given on a command line: the host's own bytes and separators, found exactly as
  // spelled (by the host's own case rules where it has them), no patterns.
  kHost,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // `name` in `directory`, in this file system's notation. DOS names join with "\\"
  // whatever the directory ends in, as the screens always joined them.
  virtual std::string JoinName(std::string_view directory, std::string_view name) const {
    return std::string(directory) + "\\" + std::string(name);
  }
  // True when `directory` holds at least one ordinary file; a failure counts as none.
  virtual bool HoldsOrdinaryFile(std::string_view directory) {
    return HasOrdinaryFile(JoinName(directory, "*.*"));
  }
  // The current directory as the prompts show it, without a trailing separator
  // (except for the root itself).
  virtual std::string CurrentDirectory() = 0;
  // True when at least one ordinary file matches `pattern` (a name, or a last
  // component with "*" and "?"). Directories, devices and hidden files never match;
  // a failure of the file system counts as no match.
  virtual bool HasOrdinaryFile(std::string_view pattern) = 0;
  // The file system remembers every input it opened until that input is destroyed.
  virtual std::unique_ptr<InputFile> OpenInput(std::string_view name) = 0;
  // Fails with "File already open" when `name` is, by any name or link, an input of
  // this file system still open, and with "Path/File access error" when it matches
  // several files that differ only in letter case (any of them could later be taken
  // for the new file); nothing is emptied or created in either case. `original` is the
  // file the new one is made from, or null: a new file that replaces none is open to
  // nobody the original is closed to, where the host keeps such rights.
  virtual std::unique_ptr<OutputFile> OpenOutput(std::string_view name,
                                                 const InputFile* original) = 0;
};

}  // namespace updater
