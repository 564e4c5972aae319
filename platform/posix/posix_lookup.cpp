/*
 * Finds entries by DOS-style name among host directory entries, working from open directory
 * descriptors and turning host errors into Failure exceptions. The Find functions try the exact
 * host name with a stat or compare renderings gathered by ScanDirectory, and return a host name
 * for the caller to open. Where link ownership matters, EnterDirectory and FollowLinks resolve
 * symbolic links step by step: EnterOwnDirectory and WalkOwnPath call each other, sharing one hop
 * counter, and LookAt supplies the owner and text of each link. Several helpers report failure
 * through errno, so it must be read or saved before another call can change it.
 */
#include "posix_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "cp437.h"
#include "dos_names.h"
#include "failure.h"

namespace updater {

// Only ENOENT depends on `missing`; every other number has one message, and numbers not listed
// count as a device error.
const char* ErrnoMessage(int errorNumber, Missing missing) {
  switch (errorNumber) {
    case ENOENT:
      return missing == Missing::kPath ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: to the user the disk is full
      return kDiskFull;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EISDIR:
      return kAccessError;
    case ENOMEM:
      return kOutOfMemory;
    case ELOOP:
      return kLinkLoop;
    default:
      return kDeviceIoError;
  }
}

namespace {

// More symbolic links than this on one name are taken for a loop.
constexpr int kMaxLinkHops = 40;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// None, with errno set, when it cannot be opened.
UniqueFd OpenDirectoryWith(int directory, const std::string& name, int extraFlags) {
  int fd = openat(directory, name.c_str(), kDirectoryFlags | extraFlags);
#if defined(O_PATH)
  // The second try asks only for the right to search, so names can still be looked up inside a
  // directory that may not be read. If it fails too, errno is from this later call.
  if (fd < 0 && errno == EACCES)
    fd = openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | extraFlags);
#elif defined(O_SEARCH)
  if (fd < 0 && errno == EACCES)
    fd = openat(directory, name.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC | extraFlags);
#endif
  return UniqueFd(fd);
}

struct DirectoryCloser {
  void operator()(DIR* stream) const { closedir(stream); }
};

// Links are followed, so a link to a directory counts as one. The order of `names` decides among
// several.
std::optional<std::string> FirstDirectory(int directory, const std::vector<std::string>& names) {
  for (const std::string& host : names) {
    struct stat info;
    if (StatAt(directory, host, info, Links::kFollow) && S_ISDIR(info.st_mode)) return host;
  }
  return std::nullopt;
}

// The entries whose rendering equals `component` ignoring case; none when the
// directory may not be listed.
std::optional<std::vector<std::string>> ListMatches(int directory, std::string_view component) {
  try {
    return ScanDirectory(directory, [component](std::string_view text) {
      return EqualIgnoringCase(text, component);
    });
  } catch (const Failure&) {
    // No value means the scan failed, while an empty list means it ran and nothing matched;
    // FindDirectory and FindListedEntry both go on to FindEntry in either case.
    return std::nullopt;
  }
}

std::string ReadLinkAt(int directory, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(directory, name.c_str(), target.data(), target.size());
    if (length < 0) FailWithErrno(errno, Missing::kPath);
    // readlinkat cuts a long text short without an error, so a full buffer may hold only part of
    // it. A result of 256 bytes in the first buffer is therefore read again with 512.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Looks at `name` in `directory` without following it; false when nothing is there. A
// link's text is read from the very link whose owner `info` gives, where the host can
// hold a link open: a link swapped in between cannot pass as the one checked.
bool LookAt(int directory, const std::string& name, struct stat& info, std::string& linkText) {
#if defined(__linux__)
  // O_PATH with O_NOFOLLOW opens the link itself, so fstat and the read with an empty name below
  // both concern this one descriptor.
  UniqueFd entry(openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry || fstat(entry.get(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    FailWithErrno(errno, Missing::kPath);
  }
  if (S_ISLNK(info.st_mode)) linkText = ReadLinkAt(entry.get(), "");
#else
  if (!StatAt(directory, name, info, Links::kNoFollow)) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    FailWithErrno(errno, Missing::kPath);
  }
  if (S_ISLNK(info.st_mode)) linkText = ReadLinkAt(directory, name);
#endif
  return true;
}

// One more link followed: it must be the running user's, and not one too many.
void CountOwnLink(const struct stat& link, int& hops) {
  if (link.st_uid != geteuid()) throw Failure(kLinkNotOwned);
  // The caller's counter runs on through nested links, so a loop spread over several directories
  // ends too: the 40th link passes, the 41st fails.
  if (++hops > kMaxLinkHops) FailWithErrno(ELOOP);
}

UniqueFd EnterOwnDirectory(int directory, const std::string& component, int& hops);

// The directory that `path`, a link's text, leads to from `directory`; none when it
// leads nowhere.
UniqueFd WalkOwnPath(int directory, std::string_view path, int& hops) {
  UniqueFd current =
      path.starts_with('/') ? OpenDirectoryAt(AT_FDCWD, "/") : DuplicateDirectory(directory);
  while (current && !path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string component(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (!component.empty()) current = EnterOwnDirectory(current.get(), component, hops);
  }
  return current;
}

UniqueFd EnterOwnDirectory(int directory, const std::string& component, int& hops) {
  // With O_NOFOLLOW a link is not entered here but fails to open, so its owner can be checked
  // first. The error number alone does not tell a link from a plain file; LookAt does.
  UniqueFd entered = OpenDirectoryWith(directory, component, O_NOFOLLOW);
  if (entered) return entered;
  // Saved because the calls in LookAt may overwrite errno.
  const int error = errno;
  struct stat info;
  std::string text;
  if (!LookAt(directory, component, info, text)) return {};
  if (!S_ISLNK(info.st_mode)) {
    if (error == ENOTDIR) return {};
    FailWithErrno(error, Missing::kPath);
  }
  CountOwnLink(info, hops);
  // A relative link text counts from the directory that holds the link, hence `directory`.
  return WalkOwnPath(directory, text, hops);
}

// The name under which `child` is listed in `parent`, if it can be found.
std::optional<std::string> NameIn(int parent, const struct stat& child) {
  std::vector<std::string> names;
  try {
    names = ScanDirectory(parent, [](std::string_view) { return true; });
  } catch (const Failure&) {
    return std::nullopt;
  }
  for (std::string& host : names) {
    struct stat info;
    // An inode number is unique only within its device, so both must agree. Links are not
    // followed, or a link to the child could pass for its name.
    if (StatAt(parent, host, info, Links::kNoFollow) && info.st_dev == child.st_dev &&
        info.st_ino == child.st_ino) {
      return std::move(host);
    }
  }
  return std::nullopt;
}

}  // namespace

[[noreturn]] void FailWithErrno(int errorNumber, Missing missing) {
  throw Failure(ErrnoMessage(errorNumber, missing));
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    // Leaving -1 in `other` keeps its destructor from closing the descriptor now owned here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string HostComponent(std::string_view component) {
  if (component.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  return TextToUtf8(component);
}

UniqueFd OpenDirectoryAt(int directory, const std::string& name) {
  UniqueFd fd = OpenDirectoryWith(directory, name, 0);
  if (!fd) FailWithErrno(errno, Missing::kPath);
  return fd;
}

UniqueFd EnterDirectory(int directory, const std::string& component, LinkOwners owners) {
  // Here the host follows the links itself, whoever owns them.
  if (owners == LinkOwners::kAnyone) return OpenDirectoryAt(directory, component);
  int hops = 0;
  UniqueFd entered = EnterOwnDirectory(directory, component, hops);
  if (!entered) FailWithErrno(ENOENT, Missing::kPath);
  return entered;
}

UniqueFd DuplicateDirectory(int directory) {
  const int fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) FailWithErrno(errno, Missing::kPath);
  return UniqueFd(fd);
}

bool StatAt(int directory, const std::string& name, struct stat& info, Links links) {
  return fstatat(directory, name.c_str(), &info,
                 links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> ScanDirectory(int directory,
                                       const std::function<bool(std::string_view)>& accept) {
  // Opening "." anew gives the stream its own read position and a descriptor that can be listed,
  // even if `directory` was opened for searching only. Without the right to read, this fails.
  const int fd = openat(directory, ".", kDirectoryFlags);
  if (fd < 0) FailWithErrno(errno, Missing::kPath);
  std::unique_ptr<DIR, DirectoryCloser> stream(fdopendir(fd));
  if (!stream) {
    const int error = errno;
    // The stream takes over the descriptor only when fdopendir succeeds; after that closedir
    // closes it, so it is closed by hand only here.
    close(fd);
    FailWithErrno(error, Missing::kPath);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every pass because `accept` may have changed it.
    errno = 0;
    const dirent* entry = readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view host = entry->d_name;
    if (host == "." || host == "..") continue;
    // `accept` judges the rendering, but the host's own bytes are kept, since only they open the
    // entry again.
    if (accept(Utf8ToText(host, '?'))) names.emplace_back(host);
  }
  if (errno != 0) FailWithErrno(errno, Missing::kPath);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> FindEntry(int directory, std::string_view component) {
  std::string exact = HostComponent(component);
  struct stat info;
  if (StatAt(directory, exact, info, Links::kNoFollow)) return exact;
  // Only a missing entry leads to the scan; any other error is reported at once.
  if (errno != ENOENT) FailWithErrno(errno, Missing::kPath);
  const auto names = ScanDirectory(
      directory, [component](std::string_view text) { return EqualIgnoringCase(text, component); });
  if (names.empty()) return std::nullopt;
  if (HasWildcards(component) && names.size() > 1) throw Failure(kBadFileName);
  // Names are sorted by byte value: if "readme.txt" is asked for and "Readme.txt" and "README.TXT"
  // exist, the latter is taken.
  return names.front();
}

std::optional<std::string> FindDirectory(int directory, std::string_view component) {
  std::string exact = HostComponent(component);
  struct stat info;
  if (StatAt(directory, exact, info, Links::kFollow) && S_ISDIR(info.st_mode)) return exact;
  if (const auto names = ListMatches(directory, component)) {
    // With a file "DATA" and a directory "data", asking for "DATA" gives "data". When no match is
    // a directory, FindEntry below may return another kind of entry.
    if (auto found = FirstDirectory(directory, *names)) return found;
  }
  return FindEntry(directory, component);
}

std::optional<std::string> FindListedEntry(int directory, std::string_view component) {
  const auto names = ListMatches(directory, component);
  if (!names || names->empty()) return FindEntry(directory, component);
  // An exact match does not settle it: "A.TXT" beside "a.txt" fails whichever was asked for.
  if (names->size() > 1) throw Failure(kAccessError);
  return names->front();
}

LinkEnd FollowLinks(UniqueFd directory, std::string name) {
  LinkEnd end{std::move(directory), std::move(name)};
  int hops = 0;
  for (;;) {
    std::string text;
    end.found = LookAt(end.directory.get(), end.name, end.info, text);
    // When nothing is found, `directory` and `name` still tell where the last link pointed, so the
    // entry could be made there.
    if (!end.found || !S_ISLNK(end.info.st_mode)) return end;
    CountOwnLink(end.info, hops);
    end.throughLink = true;
    if (text.empty()) {
      end.found = false;
      return end;
    }
    // The text up to its last "/" leads to a directory, the rest names the entry there.
    const std::size_t lastStart = text.rfind('/') + 1;  // 0 without a "/"
    const std::string_view view(text);
    UniqueFd next = WalkOwnPath(end.directory.get(), view.substr(0, lastStart), hops);
    if (!next) {
      // Here `directory` and `name` still denote the link itself, because they change only after
      // the walk succeeds.
      end.found = false;
      return end;
    }
    end.directory = std::move(next);
    // "sub/new.txt" walks "sub/" and leaves "new.txt" for the next pass; "../" leaves no name, so
    // "." stands for the directory reached.
    end.name = lastStart == text.size() ? "." : view.substr(lastStart);
  }
}

// Climbs through ".." and looks up each directory's name in its parent, stopping at the root or at
// the first step that fails.
std::string HostPathOf(int directory) {
  std::vector<std::string> names;  // from the directory up
  UniqueFd current = DuplicateDirectory(directory);
  bool complete = false;
  for (;;) {
    struct stat here;
    struct stat above;
    if (fstat(current.get(), &here) != 0) break;
    UniqueFd parent;
    try {
      parent = OpenDirectoryAt(current.get(), "..");
    } catch (const Failure&) {
      break;
    }
    if (fstat(parent.get(), &above) != 0) break;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) {
      complete = true;  // the root is its own parent
      break;
    }
    auto name = NameIn(parent.get(), here);
    if (!name) break;
    names.push_back(std::move(*name));
    current = std::move(parent);
  }
  std::string path = complete ? "" : "...";
  // The names were gathered from the bottom up, so "c", "b" becomes "/b/c", or ".../b/c" if the
  // climb stopped early. The root itself has no names and gives "/".
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
  return path.empty() ? "/" : path;
}

}  // namespace updater
