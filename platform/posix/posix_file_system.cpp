#include "posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "dos_names.h"
#include "failure.h"

namespace updater {

namespace {

using FileIdentity = PosixFileSystem::FileIdentity;
using OpenIdentities = std::vector<FileIdentity>;

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Reads the file as it was when opened: a file that grows meanwhile is read up to its
// length at opening, and one that turns out shorter than that is no longer the file
// that was opened, a failure.
class PosixInputFile : public InputFile {
 public:
  PosixInputFile(UniqueFd fd, std::shared_ptr<OpenIdentities> openInputs)
      : fd_(std::move(fd)), openInputs_(std::move(openInputs)) {}
  ~PosixInputFile() override {
    if (!remembered_) return;
    const auto entry = std::find(openInputs_->begin(), openInputs_->end(), identity_);
    if (entry != openInputs_->end()) openInputs_->erase(entry);
  }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    const std::uint64_t left = lengthAtOpening_ - offset_;
    const auto ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::min(size, kMaxTransfer), left));
    if (ask == 0) return 0;
    for (;;) {
      const ssize_t count = read(fd_.get(), buffer, ask);
      if (count > 0) {
        offset_ += static_cast<std::uint64_t>(count);
        return static_cast<std::size_t>(count);
      }
      if (count == 0) throw Failure(kDeviceIoError);  // shrunk while being read
      if (errno != EINTR) FailWithErrno(errno);
    }
  }

  std::uint64_t Length() override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) FailWithErrno(errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  unsigned Permissions() const override { return permissions_; }

  void Remember(const struct stat& info) {
    lengthAtOpening_ = static_cast<std::uint64_t>(info.st_size);
    permissions_ = static_cast<unsigned>(info.st_mode & 0777);
    identity_ = IdentityOf(info);
    openInputs_->push_back(identity_);
    remembered_ = true;
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<OpenIdentities> openInputs_;
  FileIdentity identity_;
  bool remembered_ = false;
  std::uint64_t lengthAtOpening_ = 0;
  std::uint64_t offset_ = 0;
  unsigned permissions_ = 0;
};

std::string JoinHost(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// None when the host cannot tell; it may refuse a path longer than its limit.
std::optional<std::string> WorkingDirectory() {
  std::string path(256, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

UniqueFd OpenBase(const std::string& base) {
  return OpenDirectoryAt(AT_FDCWD, base);
}

// Where resolution starts: relative names at `base`; names that begin with the
// components of the start-up text at the directory that text was taken from.
struct Origins {
  NameStyle names;
  const std::string& base;
  const std::vector<std::string>& startComponents;
  int startDirectory;  // -1: no start-up text yet
};

// A host path splits at "/" alone, and its components are host names already.
DosName SplitName(NameStyle names, std::string_view text) {
  if (names == NameStyle::kDos) return SplitDosName(text);
  if (text.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  DosName name;
  name.absolute = text.starts_with('/');
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    if (slash > start) name.components.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return name;
}

// The host name of `component`, an entry of `directory`, if there is one.
std::optional<std::string> FindComponent(NameStyle names, int directory,
                                         const std::string& component, bool leadsOn) {
  if (names == NameStyle::kDos) {
    return leadsOn ? FindDirectory(directory, component) : FindEntry(directory, component);
  }
  struct stat info;
  if (StatAt(directory, component, info, Links::kNoFollow)) return component;
  if (errno != ENOENT) FailWithErrno(errno, Missing::kPath);
  return std::nullopt;
}

// The directory that holds the last component of `name`.
UniqueFd ParentDirectory(const Origins& origins, const DosName& name, LinkOwners owners) {
  const std::size_t onTheWay = name.components.empty() ? 0 : name.components.size() - 1;
  const std::vector<std::string>& start = origins.startComponents;
  UniqueFd directory;
  std::size_t next = 0;
  if (origins.names == NameStyle::kDos && name.absolute && origins.startDirectory >= 0 &&
      start.size() <= onTheWay && std::equal(start.begin(), start.end(), name.components.begin())) {
    directory = DuplicateDirectory(origins.startDirectory);
    next = start.size();
  } else {
    directory = name.absolute ? OpenDirectoryAt(AT_FDCWD, "/") : OpenBase(origins.base);
  }
  for (; next < onTheWay; ++next) {
    const auto entry = FindComponent(origins.names, directory.get(), name.components[next], true);
    if (!entry) throw Failure(kPathNotFound);
    directory = EnterDirectory(directory.get(), *entry, owners);
  }
  return directory;
}

bool IsOrdinaryFileAt(int directory, const std::string& name) {
  struct stat info;
  return StatAt(directory, name, info, Links::kFollow) && S_ISREG(info.st_mode);
}

enum class Purpose { kReading, kReplacing };

struct Target {
  UniqueFd directory;
  std::string name;   // "." for the directory itself
  bool found = true;  // false: no entry matched, `name` is the name as given
};

// The entry that `text` designates. A name of separators only designates its
// directory.
Target FindTarget(const Origins& origins, std::string_view text, Purpose purpose,
                  LinkOwners owners) {
  if (text.empty()) throw Failure(kBadFileName);
  const DosName name = SplitName(origins.names, text);
  if (name.components.empty()) {
    return {name.absolute ? OpenDirectoryAt(AT_FDCWD, "/") : OpenBase(origins.base), "."};
  }
  UniqueFd directory = ParentDirectory(origins, name, owners);
  const std::string& last = name.components.back();
  if (origins.names == NameStyle::kHost) {
    const bool found = FindComponent(origins.names, directory.get(), last, false).has_value();
    return {std::move(directory), last, found};
  }
  auto entry = purpose == Purpose::kReplacing ? FindListedEntry(directory.get(), last)
                                              : FindEntry(directory.get(), last);
  if (entry) return {std::move(directory), std::move(*entry)};
  // A pattern names no file to open or create.
  if (HasWildcards(last)) throw Failure(kBadFileName);
  return {std::move(directory), HostComponent(last), false};
}

// Whose links lead to an input and to the directory of a new file. Root follows only
// its own: anybody else's could make it copy a file that user may not read into one
// they can, or write where they may not. Another user's link shows any other user
// nothing they could not read anyway.
LinkOwners LinksOnTheWay() {
  return geteuid() == 0 ? LinkOwners::kRunningUser : LinkOwners::kAnyone;
}

// For the handler of `failure`: a refused link is reported under the name the file
// system was given, whichever link on the way it was; anything else goes on as it is.
[[noreturn]] void RethrowNamingLinks(const Failure& failure, std::string_view name) {
  for (const char* message : {kLinkLoop, kLinkNotOwned, kLinkLeadsNowhere, kLinkNotToFile}) {
    if (failure.subject().empty() && failure.message() == message) {
      throw Failure(message, std::string(name));
    }
  }
  throw;
}

// A file with no write permission bits is read-only for everyone, root included, as
// the DOS read-only mark was; and one this user may not write is refused too.
void RefuseReadOnly(int directory, const std::string& name, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw Failure(kAccessError);
  if (faccessat(directory, name.c_str(), W_OK, 0) != 0) {
    if (errno == EACCES) throw Failure(kAccessError);
    FailWithErrno(errno);
  }
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string baseDirectory, TemporaryFiles temporaries,
                                 NameStyle names)
    : baseDirectory_(baseDirectory.empty() ? "." : std::move(baseDirectory)),
      temporaries_(temporaries),
      names_(names),
      openInputs_(std::make_shared<OpenIdentities>()) {}

std::string PosixFileSystem::JoinName(std::string_view directory, std::string_view name) const {
  if (names_ == NameStyle::kDos) return FileSystem::JoinName(directory, name);
  std::string joined(directory);
  if (!joined.ends_with('/')) joined += '/';
  return joined.append(name);
}

bool PosixFileSystem::HoldsOrdinaryFile(std::string_view directory) {
  if (names_ == NameStyle::kDos) return FileSystem::HoldsOrdinaryFile(directory);
  try {
    const Target target =
        FindTarget({names_, baseDirectory_, startComponents_, startDirectory_.get()}, directory,
                   Purpose::kReading, LinkOwners::kAnyone);
    if (!target.found) return false;
    const UniqueFd opened = OpenDirectoryAt(target.directory.get(), target.name);
    const auto files = ScanDirectory(opened.get(), [](std::string_view) { return true; });
    return std::any_of(files.begin(), files.end(), [&opened](const std::string& host) {
      return !IsHiddenName(host) && IsOrdinaryFileAt(opened.get(), host);
    });
  } catch (const Failure&) {
    return false;
  }
}

std::string PosixFileSystem::CurrentDirectory() {
  UniqueFd start = OpenBase(baseDirectory_);
  std::string host;
  if (baseDirectory_.front() == '/') {
    host = baseDirectory_;
  } else if (auto working = WorkingDirectory()) {
    host = baseDirectory_ == "." ? std::move(*working) : JoinHost(*working, baseDirectory_);
  } else {
    host = HostPathOf(start.get());
  }
  if (names_ == NameStyle::kHost) return host;
  std::string rendered = RenderHostDirectory(host);
  startComponents_ = SplitDosName(rendered).components;
  startDirectory_ = std::move(start);
  return rendered;
}

bool PosixFileSystem::HasOrdinaryFile(std::string_view pattern) {
  try {
    const DosName name = SplitName(names_, pattern);
    if (name.components.empty()) return false;
    // Any link may be looked through: a search only tells what is there.
    const Origins origins{names_, baseDirectory_, startComponents_, startDirectory_.get()};
    const UniqueFd directory = ParentDirectory(origins, name, LinkOwners::kAnyone);
    const std::string& last = name.components.back();
    std::vector<std::string> candidates;
    if (names_ == NameStyle::kHost) {
      // Named exactly, so even a name the searches never show is found.
      return IsOrdinaryFileAt(directory.get(), last);
    }
    if (HasWildcards(last)) {
      candidates = ScanDirectory(directory.get(), [&last](std::string_view text) {
        return MatchesDosPattern(last, text);
      });
    } else if (auto entry = FindEntry(directory.get(), last)) {
      candidates.push_back(std::move(*entry));
    }
    return std::any_of(candidates.begin(), candidates.end(), [&directory](const std::string& host) {
      return !IsHiddenName(host) && IsOrdinaryFileAt(directory.get(), host);
    });
  } catch (const Failure&) {
    // Only a failure of the file system counts as no match; running out of memory is not.
    return false;
  }
}

std::unique_ptr<InputFile> PosixFileSystem::OpenInput(std::string_view name) try {
  const LinkOwners owners = LinksOnTheWay();
  Target target = FindTarget({names_, baseDirectory_, startComponents_, startDirectory_.get()},
                             name, Purpose::kReading, owners);
  if (!target.found) throw Failure(kFileNotFound);
  int noFollow = 0;
  if (owners == LinkOwners::kRunningUser) {
    LinkEnd end = FollowLinks(std::move(target.directory), std::move(target.name));
    if (!end.found) throw Failure(kFileNotFound);
    target.directory = std::move(end.directory);
    target.name = std::move(end.name);
    noFollow = O_NOFOLLOW;  // a link put in place since is not the file checked
  }
  // Checked before opening too, so that no device is opened for its side effects.
  struct stat info;
  if (!StatAt(target.directory.get(), target.name, info, Links::kFollow)) FailWithErrno(errno);
  if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
  // O_NONBLOCK lets a FIFO put in place after the check open without a writer.
  UniqueFd fd(openat(target.directory.get(), target.name.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
  if (!fd) FailWithErrno(errno);
  if (fstat(fd.get(), &info) != 0) FailWithErrno(errno);
  if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailWithErrno(errno);
  auto file = std::make_unique<PosixInputFile>(std::move(fd), openInputs_);
  file->Remember(info);
  return file;
} catch (const Failure& failure) {
  RethrowNamingLinks(failure, name);
}

std::unique_ptr<OutputFile> PosixFileSystem::OpenOutput(std::string_view name,
                                                        const InputFile* original) try {
  Target target = FindTarget({names_, baseDirectory_, startComponents_, startDirectory_.get()},
                             name, Purpose::kReplacing, LinksOnTheWay());
  // Replacing a linked file keeps the link: the file it finally names is replaced. Only
  // a link of this user's leading to a file is followed: anybody else's could choose
  // what is overwritten, and a link to nothing would create a file wherever it points.
  // A link refused is not replaced either, which would undo what its owner set up.
  LinkEnd end = FollowLinks(std::move(target.directory), std::move(target.name));
  if (end.throughLink && !end.found) throw Failure(kLinkLeadsNowhere);
  if (end.throughLink && !S_ISREG(end.info.st_mode)) throw Failure(kLinkNotToFile);
  if (!end.found) {
    const unsigned permissions = original != nullptr ? original->Permissions() : 0666;
    return CreateOutputFile(std::move(end.directory), std::move(end.name), nullptr, permissions,
                            temporaries_);
  }
  const struct stat& info = end.info;
  if (std::find(openInputs_->begin(), openInputs_->end(), IdentityOf(info)) != openInputs_->end()) {
    throw Failure(kFileAlreadyOpen);
  }
  if (!S_ISREG(info.st_mode)) throw Failure(kAccessError);
  RefuseReadOnly(end.directory.get(), end.name, info);
  return CreateOutputFile(std::move(end.directory), std::move(end.name), &info, 0, temporaries_);
} catch (const Failure& failure) {
  RethrowNamingLinks(failure, name);
}

}  // namespace updater
