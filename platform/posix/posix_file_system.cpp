#include "posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "cp437.h"
#include "dos_names.h"
#include "failure.h"

namespace updater {

const char* ErrnoMessage(int errorNumber, bool missingIsPath) {
  switch (errorNumber) {
    case ENOENT:
      return missingIsPath ? kPathNotFound : kFileNotFound;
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
    default:
      return kDeviceIoError;
  }
}

namespace {

// Larger transfers are split; read and write take at most SSIZE_MAX bytes.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// More symbolic links than this on one name are taken for a loop.
constexpr int kMaxLinkHops = 40;

[[noreturn]] void FailWithErrno(int errorNumber, bool missingIsPath = false) {
  throw Failure(ErrnoMessage(errorNumber, missingIsPath));
}

std::string JoinHost(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string HostDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A component as typed, in host form. A NUL would cut the name short at the host.
std::string HostComponent(std::string_view component) {
  if (component.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  return TextToUtf8(component);
}

struct DirectoryCloser {
  void operator()(DIR* stream) const { closedir(stream); }
};

// The names in `directory` (without "." and "..") whose code page 437 rendering
// `accept` takes, sorted so that a choice among several is the same every time.
std::vector<std::string> ScanDirectory(const std::string& directory,
                                       const std::function<bool(std::string_view)>& accept) {
  std::unique_ptr<DIR, DirectoryCloser> stream(opendir(directory.c_str()));
  if (!stream) FailWithErrno(errno, true);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view host = entry->d_name;
    if (host == "." || host == "..") continue;
    if (accept(Utf8ToText(host, '?'))) names.emplace_back(host);
  }
  if (errno != 0) FailWithErrno(errno, true);
  std::sort(names.begin(), names.end());
  return names;
}

// The host path of the entry that `component` names in `directory`: the exact name
// when it exists, else the first whose rendering equals it ignoring case.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view component) {
  std::string exact = JoinHost(directory, HostComponent(component));
  struct stat info;
  if (lstat(exact.c_str(), &info) == 0) return exact;
  if (errno != ENOENT) FailWithErrno(errno, true);
  const auto names = ScanDirectory(
      directory, [component](std::string_view text) { return EqualIgnoringCase(text, component); });
  if (names.empty()) return std::nullopt;
  return JoinHost(directory, names.front());
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entries whose rendering equals `component` ignoring case, sorted; none when the
// directory may not be listed.
std::optional<std::vector<std::string>> ListMatches(const std::string& directory,
                                                    std::string_view component) {
  try {
    return ScanDirectory(directory, [component](std::string_view text) {
      return EqualIgnoringCase(text, component);
    });
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The entry that a component on the way names: as FindEntry, except that a directory
// wins over any other entry that matches too, since only a directory can lead on.
std::optional<std::string> FindDirectory(const std::string& directory, std::string_view component) {
  std::string exact = JoinHost(directory, HostComponent(component));
  if (IsDirectory(exact)) return exact;
  if (const auto names = ListMatches(directory, component)) {
    for (const std::string& host : *names) {
      std::string path = JoinHost(directory, host);
      if (IsDirectory(path)) return path;
    }
  }
  return FindEntry(directory, component);
}

// For a name about to be replaced: the entry as the directory lists it, so that the
// replacement keeps its letter case even where the host itself ignores case.
std::optional<std::string> FindListedEntry(const std::string& directory,
                                           std::string_view component) {
  const auto names = ListMatches(directory, component);
  if (!names || names->empty()) return FindEntry(directory, component);
  const auto same = std::find(names->begin(), names->end(), HostComponent(component));
  return JoinHost(directory, same != names->end() ? *same : names->front());
}

// Where resolution starts: relative names at `base`; names that begin with the
// components of the start-up text at the host directory that text was taken from.
struct Origins {
  const std::string& base;
  const std::vector<std::string>& startComponents;
  const std::string& startHostPath;  // empty: no start-up text yet
};

// The host directory that holds the last component of `name`.
std::string ParentDirectory(const Origins& origins, const DosName& name) {
  const std::size_t onTheWay = name.components.empty() ? 0 : name.components.size() - 1;
  const std::vector<std::string>& start = origins.startComponents;
  std::string directory = name.absolute ? "/" : origins.base;
  std::size_t next = 0;
  if (name.absolute && !origins.startHostPath.empty() && start.size() <= onTheWay &&
      std::equal(start.begin(), start.end(), name.components.begin())) {
    directory = origins.startHostPath;
    next = start.size();
  }
  for (; next < onTheWay; ++next) {
    auto entry = FindDirectory(directory, name.components[next]);
    if (!entry) throw Failure(kPathNotFound);
    directory = std::move(*entry);
  }
  return directory;
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file that `path` finally names once the symbolic links on its last component
// are followed, so that replacing a linked file keeps the link.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(256, '\0');
    for (;;) {
      const ssize_t length = readlink(path.c_str(), target.data(), target.size());
      if (length < 0) FailWithErrno(errno, true);
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) FailWithErrno(ENOENT);
    path = target.front() == '/' ? target : JoinHost(HostDirectoryOf(path), target);
  }
  FailWithErrno(ELOOP);
}

// Reading the creation mask means setting it; the program has one thread, so nothing
// is created in between.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string WorkingDirectory() {
  std::string path(256, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) FailWithErrno(errno, true);
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

using FileIdentity = PosixFileSystem::FileIdentity;
using OpenIdentities = std::vector<FileIdentity>;

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class PosixInputFile : public InputFile {
 public:
  // Owns `fd` from here on, even when remembering the identity runs out of memory.
  PosixInputFile(int fd, std::shared_ptr<OpenIdentities> openInputs)
      : fd_(fd), openInputs_(std::move(openInputs)) {}
  ~PosixInputFile() override {
    close(fd_);
    if (remembered_) {
      const auto entry = std::find(openInputs_->begin(), openInputs_->end(), identity_);
      if (entry != openInputs_->end()) openInputs_->erase(entry);
    }
  }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = read(fd_, buffer, std::min(size, kMaxTransfer));
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) FailWithErrno(errno);
    }
  }

  std::uint64_t Length() override {
    struct stat info;
    if (fstat(fd_, &info) != 0) FailWithErrno(errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  void Remember(const struct stat& info) {
    identity_ = IdentityOf(info);
    openInputs_->push_back(identity_);
    remembered_ = true;
  }

 private:
  int fd_;
  std::shared_ptr<OpenIdentities> openInputs_;
  FileIdentity identity_;
  bool remembered_ = false;
};

// The temporary file of the new file being written, for a signal handler to remove;
// the flow writes one new file at a time. The fences keep the copy from moving across
// the flag, so a handler never sees the flag set over a half-written path.
char unfinishedOutput[4096];
volatile sig_atomic_t unfinishedOutputSet = 0;

void RememberUnfinished(const std::string& path) noexcept {
  unfinishedOutputSet = 0;
  if (path.size() >= sizeof unfinishedOutput) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(unfinishedOutput, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  unfinishedOutputSet = 1;
}

// Only the file remembered is forgotten: another new file may have come since.
void ForgetUnfinished(const std::string& path) noexcept {
  if (unfinishedOutputSet && path == unfinishedOutput) unfinishedOutputSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

class PosixOutputFile : public OutputFile {
 public:
  // `temporaryPattern` ends in "XXXXXX"; nothing exists on disk until Create.
  PosixOutputFile(std::string temporaryPattern, std::string targetPath)
      : temporaryPath_(std::move(temporaryPattern)), targetPath_(std::move(targetPath)) {}
  // Without Commit the target keeps whatever it held, and the temporary file goes.
  ~PosixOutputFile() override {
    if (fd_ >= 0) close(fd_);
    if (created_ && !committed_) {
      ForgetUnfinished(temporaryPath_);
      unlink(temporaryPath_.c_str());
    }
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  // Makes the hidden temporary file. Nothing after mkstemp can throw, and from then on
  // the destructor owns both the descriptor and the file.
  void Create(mode_t mode) {
    fd_ = mkstemp(temporaryPath_.data());
    if (fd_ < 0) FailWithErrno(errno, true);
    created_ = true;
    RememberUnfinished(temporaryPath_);
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // Best effort: on a file system without modes the bytes still matter more.
    fchmod(fd_, mode);
  }

  void Write(const char* data, std::size_t size) override {
    if (fd_ < 0) throw Failure(kAccessError);
    while (size > 0) {
      const ssize_t count = write(fd_, data, std::min(size, kMaxTransfer));
      if (count < 0) {
        if (errno == EINTR) continue;
        FailWithErrno(errno);
      }
      if (count == 0) throw Failure(kDiskFull);
      data += count;
      size -= static_cast<std::size_t>(count);
    }
  }

  // A failed Commit leaves the file unusable: after a failed fsync nothing tells
  // which bytes reached the disk.
  void Commit() override {
    if (committed_) return;
    if (fd_ < 0) throw Failure(kAccessError);
    const int fd = std::exchange(fd_, -1);
    int result;
    while ((result = fsync(fd)) != 0 && errno == EINTR) {
    }
    // Some file systems cannot sync a file at all; the data then rests with them.
    if (result != 0 && errno != EINVAL && errno != ENOTSUP) {
      const int error = errno;
      close(fd);
      FailWithErrno(error);
    }
    // The descriptor is gone even when close reports EINTR; the data was synced.
    if (close(fd) != 0 && errno != EINTR) FailWithErrno(errno);
    if (rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) FailWithErrno(errno, true);
    committed_ = true;
    ForgetUnfinished(temporaryPath_);
    SyncDirectory();
  }

 private:
  // Best effort, so that the rename itself survives a crash where the system allows.
  void SyncDirectory() const {
    const int fd = open(HostDirectoryOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
  }

  int fd_ = -1;
  std::string temporaryPath_;
  std::string targetPath_;
  bool created_ = false;
  bool committed_ = false;
};

enum class Purpose { kReading, kReplacing };

struct Target {
  std::string path;
  bool found = true;  // false: no entry matched, `path` is the name as given
};

// The host entry that `text` designates. A name of separators only designates its
// directory.
Target FindTarget(const Origins& origins, std::string_view text, Purpose purpose) {
  if (text.empty()) throw Failure(kBadFileName);
  const DosName name = SplitDosName(text);
  if (name.components.empty()) return {name.absolute ? "/" : origins.base};
  const std::string& last = name.components.back();
  if (HasWildcards(last)) throw Failure(kBadFileName);
  const std::string directory = ParentDirectory(origins, name);
  auto entry = purpose == Purpose::kReplacing ? FindListedEntry(directory, last)
                                              : FindEntry(directory, last);
  if (entry) return {std::move(*entry)};
  return {JoinHost(directory, HostComponent(last)), false};
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string baseDirectory)
    : baseDirectory_(baseDirectory.empty() ? "." : std::move(baseDirectory)),
      openInputs_(std::make_shared<OpenIdentities>()) {}

std::string PosixFileSystem::CurrentDirectory() {
  std::string host = baseDirectory_;
  if (host.front() != '/') {
    const std::string working = WorkingDirectory();
    host = host == "." ? working : JoinHost(working, host);
  }
  std::string rendered = RenderHostDirectory(host);
  startComponents_ = SplitDosName(rendered).components;
  startHostPath_ = std::move(host);
  return rendered;
}

bool PosixFileSystem::HasOrdinaryFile(std::string_view pattern) {
  try {
    const DosName name = SplitDosName(pattern);
    if (name.components.empty()) return false;
    const std::string directory =
        ParentDirectory({baseDirectory_, startComponents_, startHostPath_}, name);
    const std::string& last = name.components.back();
    std::vector<std::string> candidates;
    if (HasWildcards(last)) {
      for (const std::string& host : ScanDirectory(directory, [&last](std::string_view text) {
             return MatchesDosPattern(last, text);
           })) {
        candidates.push_back(JoinHost(directory, host));
      }
    } else if (auto entry = FindEntry(directory, last)) {
      candidates.push_back(std::move(*entry));
    }
    return std::any_of(candidates.begin(), candidates.end(), [](const std::string& path) {
      return !IsHiddenName(path.substr(path.rfind('/') + 1)) && IsOrdinaryFile(path);
    });
  } catch (const Failure&) {
    // Only a failure of the file system counts as no match; running out of memory is not.
    return false;
  }
}

std::unique_ptr<InputFile> PosixFileSystem::OpenInput(std::string_view name) {
  const Target target =
      FindTarget({baseDirectory_, startComponents_, startHostPath_}, name, Purpose::kReading);
  if (!target.found) throw Failure(kFileNotFound);
  const std::string& path = target.path;
  // Checked before opening too, so that no device is opened for its side effects.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) FailWithErrno(errno);
  if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
  // O_NONBLOCK lets a FIFO put in place after the check open without a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) FailWithErrno(errno);
  auto file = std::make_unique<PosixInputFile>(fd, openInputs_);
  if (fstat(fd, &info) != 0) FailWithErrno(errno);
  if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) FailWithErrno(errno);
  file->Remember(info);
  return file;
}

std::unique_ptr<OutputFile> PosixFileSystem::OpenOutput(std::string_view name) {
  const std::string target = FollowLinks(
      FindTarget({baseDirectory_, startComponents_, startHostPath_}, name, Purpose::kReplacing)
          .path);
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (std::find(openInputs_->begin(), openInputs_->end(), IdentityOf(info)) !=
        openInputs_->end()) {
      throw Failure(kFileAlreadyOpen);
    }
    if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
    // Only the directory must be writable for the rename, but a read-only file is
    // refused as DOS refused it.
    if (access(target.c_str(), W_OK) != 0) {
      if (errno == EACCES) throw Failure(kAccessError);
      FailWithErrno(errno);
    }
    mode = info.st_mode & 0777;
  } else if (errno != ENOENT) {
    FailWithErrno(errno, true);
  }

  auto file = std::make_unique<PosixOutputFile>(
      JoinHost(HostDirectoryOf(target), ".updater-XXXXXX"), target);
  file->Create(mode);
  return file;
}

void RemoveUnfinishedOutput() noexcept {
  if (unfinishedOutputSet) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    unlink(unfinishedOutput);
  }
  unfinishedOutputSet = 0;
}

}  // namespace updater
