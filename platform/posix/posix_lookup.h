#pragma once
// Finding DOS-style name components among host directory entries. Every directory is
// an open descriptor, so a lookup never builds a host path (which may pass the host's
// path limit) and keeps meaning the directory it started in whatever happens to paths.

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

// Larger reads and writes are split: read and write take at most SSIZE_MAX bytes.
inline constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A descriptor closed when it goes; -1 for none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a missing entry (ENOENT) was: the file itself, or a directory on the way.
enum class Missing { kFile, kPath };

// The message of the failure class for a host error number.
const char* ErrnoMessage(int errorNumber, Missing missing = Missing::kFile);
[[noreturn]] void FailWithErrno(int errorNumber, Missing missing = Missing::kFile);

// A component as typed, in host form. A NUL would cut the name short at the host.
std::string HostComponent(std::string_view component);

// Opens the directory `name` inside `directory` (a descriptor, or AT_FDCWD) for lookups;
// a directory that may be searched but not listed opens too where the host allows it.
UniqueFd OpenDirectoryAt(int directory, const std::string& name);

// Whose symbolic links a lookup follows: only the running user's where anybody else's
// could choose what the run reads or overwrites.
enum class LinkOwners { kAnyone, kRunningUser };

// As OpenDirectoryAt for one component. With kRunningUser every link followed to reach
// it, those named in a link's text included, must be the running user's, or it fails
// with kLinkNotOwned; and with "Path not found" when the links lead nowhere.
UniqueFd EnterDirectory(int directory, const std::string& component, LinkOwners owners);

// Another descriptor for the same directory.
UniqueFd DuplicateDirectory(int directory);

// Whether a stat looks at what a symbolic link leads to (stat) or at the link (lstat).
enum class Links { kFollow, kNoFollow };

// False with errno set when there is no entry.
bool StatAt(int directory, const std::string& name, struct stat& info, Links links);

// The names in `directory` (without "." and "..") whose code page 437 rendering
// `accept` takes, sorted so that a choice among several is the same every time.
std::vector<std::string> ScanDirectory(int directory,
                                       const std::function<bool(std::string_view)>& accept);

// The host name of the entry that `component` names: the exact name when it exists,
// else the first whose rendering equals it ignoring case. A component with "*" or "?"
// is taken only as a rendering, and only when exactly one entry renders so.
std::optional<std::string> FindEntry(int directory, std::string_view component);
// As FindEntry, except that a directory wins over any other entry that matches too,
// since only a directory can lead on.
std::optional<std::string> FindDirectory(int directory, std::string_view component);
// For a name about to be replaced: the one entry that matches ignoring case, as the
// directory lists it. Two or more that differ only in case fail with an access error:
// any of them could be the one a user later takes for the new file.
std::optional<std::string> FindListedEntry(int directory, std::string_view component);

// Where `name` in `directory` leads once the symbolic links on its last component are
// followed. Every link followed, there or in a link's text, must be the running user's,
// or it fails with kLinkNotOwned.
struct LinkEnd {
  UniqueFd directory;
  std::string name;          // "." for the directory itself; never a link
  bool throughLink = false;  // at least one link was followed
  bool found = false;        // false: nothing is there, the links lead nowhere
  struct stat info = {};     // of the entry found, not followed
};
LinkEnd FollowLinks(UniqueFd directory, std::string name);

// The host path of an open directory, found by walking up through its parents. Where a
// parent cannot be read the path begins with "..." for the part that is not known.
std::string HostPathOf(int directory);

}  // namespace updater
