#include "posix_output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "emergency_cleanup.h"
#include "failure.h"
#include "temporary_name.h"

namespace updater {

namespace {

constexpr int kNameAttempts = 100;

// A fresh temporary name; O_EXCL or linkat, not the tag, makes it unique.
std::string FreshTemporaryName() {
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return TemporaryName(now ^ (static_cast<std::uint64_t>(getpid()) << 32));
}

bool SameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// The named temporary file being written, for a signal handler to remove; the flow
// writes one new file at a time. The fences keep the copy from moving across the flag,
// so a handler never sees the flag set over a half-written name.
char unfinishedName[64];
volatile sig_atomic_t unfinishedDirectory = -1;
volatile sig_atomic_t unfinishedSet = 0;

void RememberUnfinished(int directory, const std::string& name) noexcept {
  unfinishedSet = 0;
  if (name.size() >= sizeof unfinishedName) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(unfinishedName, name.c_str(), name.size() + 1);
  unfinishedDirectory = directory;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  unfinishedSet = 1;
}

// Only the file remembered is forgotten: another new file may have come since.
void ForgetUnfinished(int directory, const std::string& name) noexcept {
  if (unfinishedSet && unfinishedDirectory == directory && name == unfinishedName) {
    unfinishedSet = 0;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Removes the named temporary file of a new file not yet committed, if there is one.
// Async-signal-safe, for a signal handler that ends the process.
void RemoveUnfinished() noexcept {
  if (unfinishedSet) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    unlinkat(unfinishedDirectory, unfinishedName, 0);
  }
  unfinishedSet = 0;
}

// Removes `name` when it is a temporary file of this user that no live process holds
// locked. Another user's leftover is theirs to remove, even where this user could. The
// lock is held across the check and the removal, and a writer checks its name again
// once it holds its own lock, so a file just being created is never lost to this.
void RemoveIfStale(int directory, const std::string& name) {
  // Looked at before it is opened: opening a device node can have effects of its own.
  struct stat listed;
  if (!StatAt(directory, name, listed, Links::kNoFollow) || !S_ISREG(listed.st_mode)) return;
  UniqueFd file(
      openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (!file || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  if (opened.st_uid != geteuid()) return;
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (StatAt(directory, name, listed, Links::kNoFollow) && SameFile(listed, opened)) {
    unlinkat(directory, name.c_str(), 0);
  }
}

void RemoveStaleTemporaries(int directory) {
  std::vector<std::string> names;
  try {
    names = ScanDirectory(directory, [](std::string_view name) { return IsTemporaryName(name); });
  } catch (const Failure&) {
    return;  // a directory that cannot be listed keeps what it holds
  }
  for (const std::string& name : names) RemoveIfStale(directory, name);
}

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(UniqueFd directory, std::string targetName)
      : directory_(std::move(directory)), targetName_(std::move(targetName)) {}
  // Without Commit the target keeps whatever it held, and the temporary file goes.
  ~PosixOutputFile() override { RemoveTemporaryName(); }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  void Create(const struct stat* replaced, unsigned permissions, TemporaryFiles kind) {
    RefuseMarked(replaced != nullptr);
    RemoveStaleTemporaries(directory_.get());
    if (kind != TemporaryFiles::kUnnamedWhereSupported || !CreateUnnamed()) CreateNamed();
    // Best effort: on a file system without owners or modes the bytes matter more.
    // The owner goes first, since a change of owner may clear mode bits.
    if (replaced != nullptr) {
      if (fchown(file_.get(), replaced->st_uid, replaced->st_gid) != 0) {
        // Only root may give a file away; otherwise it stays the writer's.
      }
      fchmod(file_.get(), replaced->st_mode & 0777);
    } else {
      fchmod(file_.get(), static_cast<mode_t>(permissions) & 0666 & ~CurrentUmask());
    }
  }

  void Write(const char* data, std::size_t size) override {
    if (!file_) throw Failure(kAccessError);
    while (size > 0) {
      const ssize_t count = write(file_.get(), data, std::min(size, kMaxTransfer));
      if (count < 0) {
        if (errno == EINTR) continue;
        FailWithErrno(errno);
      }
      if (count == 0) throw Failure(kDiskFull);
      data += count;
      size -= static_cast<std::size_t>(count);
      written_ += static_cast<std::uint64_t>(count);
    }
    StartWriteBack();
  }

  // A failed Commit leaves the file unusable: after a failed fsync nothing tells
  // which bytes reached the disk.
  void Commit() override {
    if (committed_) return;
    if (!file_) throw Failure(kAccessError);
    UniqueFd file = std::move(file_);  // held, and locked, until the rename is done
    int result;
    while ((result = fsync(file.get())) != 0 && errno == EINTR) {
    }
    // Some file systems cannot sync a file at all; the data then rests with them.
    if (result != 0 && errno != EINVAL && errno != ENOTSUP) FailWithErrno(errno);
    if (temporaryName_.empty()) LinkUnnamed(file.get());
    if (renameat(directory_.get(), temporaryName_.c_str(), directory_.get(), targetName_.c_str()) !=
        0) {
      FailWithErrno(errno, Missing::kPath);
    }
    committed_ = true;
    ForgetUnfinished(directory_.get(), temporaryName_);
    // Best effort, so that the rename itself survives a crash where the system allows.
    fsync(directory_.get());
  }

 private:
  // Found out before anything is made: the marks would let the temporary file be made
  // but neither renamed nor removed.
  void RefuseMarked(bool replacing) const {
    ChangeMarks target;
    if (replacing) {
      const UniqueFd file(openat(directory_.get(), targetName_.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file) target = MarksOf(file.get());
    }
    if (!CanTakeItsPlace(MarksOf(directory_.get()), replacing ? &target : nullptr)) {
      throw Failure(kPermissionDenied);
    }
  }

  static mode_t CurrentUmask() {
    // Reading the mask means setting it; the program has one thread.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }

  bool CreateUnnamed() {
#if defined(O_TMPFILE)
    UniqueFd file(openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!file) return false;
    // Commit gives it a name through /proc; without /proc it could never be linked.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (access(self.c_str(), F_OK) != 0) return false;
    if (flock(file.get(), LOCK_EX) != 0) return false;
    file_ = std::move(file);
    return true;
#else
    return false;
#endif
  }

  void CreateNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string name = FreshTemporaryName();
      UniqueFd file(openat(directory_.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file) {
        if (errno == EEXIST) continue;
        FailWithErrno(errno, Missing::kPath);
      }
      temporaryName_ = std::move(name);
      RememberUnfinished(directory_.get(), temporaryName_);
      while (flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
      // Another run's cleanup may have taken the file before the lock was held.
      struct stat opened;
      struct stat listed;
      if (fstat(file.get(), &opened) == 0 &&
          StatAt(directory_.get(), temporaryName_, listed, Links::kNoFollow) &&
          SameFile(opened, listed)) {
        file_ = std::move(file);
        return;
      }
      ForgetUnfinished(directory_.get(), temporaryName_);
      temporaryName_.clear();
    }
    FailWithErrno(EEXIST, Missing::kPath);
  }

  // Gives the unnamed file a temporary name in the directory, for the rename.
  void LinkUnnamed(int file) {
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string name = FreshTemporaryName();
      RememberUnfinished(directory_.get(), name);
      if (linkat(AT_FDCWD, self.c_str(), directory_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporaryName_ = std::move(name);
        return;
      }
      const int error = errno;
      ForgetUnfinished(directory_.get(), name);
      if (error != EEXIST) FailWithErrno(error, Missing::kPath);
    }
    FailWithErrno(EEXIST, Missing::kPath);
  }

  // Hands the disk what is written so far, a few megabytes at a time, while the rest is
  // still being made: Commit's fsync then has little left to wait for. Only a start,
  // where the system has it; nothing rests on it.
  void StartWriteBack() noexcept {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;
    if (written_ - handedToDisk_ < kWriteBackStep) return;
    // A build whose offsets are 32 bits leaves the disk to its own pace past them.
    if (written_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    sync_file_range(file_.get(), static_cast<off_t>(handedToDisk_),
                    static_cast<off_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
#endif
  }

  void RemoveTemporaryName() noexcept {
    if (committed_ || temporaryName_.empty()) return;
    ForgetUnfinished(directory_.get(), temporaryName_);
    unlinkat(directory_.get(), temporaryName_.c_str(), 0);
  }

  UniqueFd directory_;
  std::string targetName_;
  UniqueFd file_;
  std::string temporaryName_;  // empty while the file has no name
  std::uint64_t written_ = 0;
  std::uint64_t handedToDisk_ = 0;  // the bytes from the start StartWriteBack handed on
  bool committed_ = false;
};

}  // namespace

ChangeMarks MarksOf(int fd) {
  ChangeMarks marks;
#if defined(FS_IOC_GETFLAGS)
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    marks.appendOnly = (flags & FS_APPEND_FL) != 0;
    marks.immutable = (flags & FS_IMMUTABLE_FL) != 0;
  }
#elif defined(UF_APPEND) && defined(SF_APPEND) && defined(UF_IMMUTABLE) && defined(SF_IMMUTABLE)
  struct stat info;
  if (fstat(fd, &info) == 0) {
    marks.appendOnly = (info.st_flags & (UF_APPEND | SF_APPEND)) != 0;
    marks.immutable = (info.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE)) != 0;
  }
#else
  (void)fd;
#endif
  return marks;
}

bool CanTakeItsPlace(const ChangeMarks& directory, const ChangeMarks* replaced) {
  const auto keeps = [](const ChangeMarks& marks) { return marks.appendOnly || marks.immutable; };
  return !keeps(directory) && (replaced == nullptr || !keeps(*replaced));
}

std::unique_ptr<OutputFile> CreateOutputFile(UniqueFd directory, std::string name,
                                             const struct stat* replaced, unsigned permissions,
                                             TemporaryFiles kind) {
  AddEmergencyCleanup(RemoveUnfinished);
  auto file = std::make_unique<PosixOutputFile>(std::move(directory), std::move(name));
  file->Create(replaced, permissions, kind);
  return file;
}

}  // namespace updater
