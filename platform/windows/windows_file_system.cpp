/*
 * Turns the program's names into system paths, answers whether a directory or pattern holds an
 * ordinary file, and opens files for reading and writing. Names pass through HostName, which picks
 * the encoding by NameStyle and swaps the text last shown by CurrentDirectory for the real path
 * behind it. OpenInput refuses patterns, devices and directories, then hands out a
 * WindowsInputFile, which keeps its identity in a list shared with the file system for as long as
 * it lives. OpenOutput passes that list on, so that creating a new file can take account of the
 * files being read.
 */
#include "windows_file_system.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "failure.h"
#include "windows_output_file.h"

namespace updater {

namespace {

constexpr DWORD kNeverListed = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(UniqueHandle handle, FileIdentity identity,
                   std::shared_ptr<std::vector<FileIdentity>> openInputs)
      : handle_(std::move(handle)), identity_(identity), openInputs_(std::move(openInputs)) {
    openInputs_->push_back(identity_);
  }
  ~WindowsInputFile() override {
    const auto at = std::find(openInputs_->begin(), openInputs_->end(), identity_);
    // Erases one entry only: a file opened twice is listed twice and must stay listed until its
    // second reader goes.
    if (at != openInputs_->end()) openInputs_->erase(at);
  }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
    // ReadFile counts in a DWORD, so a request is capped at kMaxTransfer (1 GiB) before the cast.
    // A caller may get fewer bytes than it asked for; 0 for a non-empty request marks the end of
    // the file.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
    if (!ReadFile(handle_.get(), buffer, wanted, &count, nullptr)) FailWithLastError();
    return count;
  }

  std::uint64_t Length() override {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle_.get(), &length)) FailWithLastError();
    return static_cast<std::uint64_t>(length.QuadPart);
  }

 private:
  UniqueHandle handle_;
  FileIdentity identity_;
  // Shared ownership, so the destructor still has a list to erase from when the file outlives its
  // WindowsFileSystem.
  std::shared_ptr<std::vector<FileIdentity>> openInputs_;
};

}  // namespace

WindowsFileSystem::WindowsFileSystem(NameStyle names)
    : names_(names), openInputs_(std::make_shared<std::vector<FileIdentity>>()) {}

std::wstring WindowsFileSystem::WidenName(std::string_view name) const {
  return names_ == NameStyle::kDos ? Widen(name) : WidenUtf8(name);
}

bool WindowsFileSystem::HoldsOrdinaryFile(std::string_view directory) {
  try {
    // Goes straight to MatchesOrdinaryFile because HasOrdinaryFile refuses wildcards in host
    // style. MatchesLongName lets "*.*" take names without a dot as well.
    return MatchesOrdinaryFile(HostName(JoinName(directory, "*.*")));
  } catch (const Failure&) {
    return false;
  }
}

std::wstring WindowsFileSystem::HostName(std::string_view name) const {
  if (name.empty()) throw Failure(kBadFileName);
  const std::string_view start = startText_;
  // The prefix must end at a component boundary: after "C:\Corvan", "C:\Corvan\A.TXT" continues
  // from the kept path but "C:\CorvanX" does not. A root such as "C:\" brings its own separator,
  // so anything may follow it.
  if (!startHostPath_.empty() && name.starts_with(start) &&
      (name.size() == start.size() || name[start.size()] == '\\' || name[start.size()] == '/' ||
       start.back() == '\\')) {
    return startHostPath_ + WidenName(name.substr(start.size()));
  }
  return WidenName(name);
}

std::string WindowsFileSystem::CurrentDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) FailWithLastError();
    // On success the length leaves out the terminator and is below the buffer size. Otherwise it
    // is the size needed, terminator included, so the buffer grows and the call is repeated; the
    // loop also covers a directory that changes in between.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  // "C:\" keeps its separator; any other directory is shown without one.
  if (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  // Both forms are kept because Narrow can turn characters into "?", and the text alone would then
  // not lead back to the directory.
  startHostPath_ = path;
  startText_ = names_ == NameStyle::kDos ? Narrow(path) : NarrowToUtf8(path);
  return startText_;
}

bool WindowsFileSystem::HasOrdinaryFile(std::string_view pattern) {
  std::wstring wide;
  try {
    wide = HostName(pattern);
  } catch (const Failure&) {
    return false;
  }
  // A name given on a command line is a name, never a pattern.
  if (names_ == NameStyle::kHost &&
      HasWildcards(std::wstring_view(wide).substr(LastComponentStart(wide)))) {
    return false;
  }
  return MatchesOrdinaryFile(wide);
}

bool WindowsFileSystem::MatchesOrdinaryFile(const std::wstring& wide) const {
  if (IsReservedDeviceName(wide)) return false;
  const std::wstring_view last = std::wstring_view(wide).substr(LastComponentStart(wide));
  // A name that ends in a separator names a directory, not a file.
  if (last.empty()) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The search stops at the first hit. A name without wildcards skips the long-name check, so a
  // short name typed in full still finds its file.
  bool any = false;
  do {
    // A pattern can match a generated short name ("*.txt" takes "x.txtold"): only the
    // long name counts.
    any = !(found.dwFileAttributes & kNeverListed) &&
          (!HasWildcards(last) || MatchesLongName(last, found.cFileName));
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

std::unique_ptr<InputFile> WindowsFileSystem::OpenInput(std::string_view name) {
  const std::wstring wide = HostName(name);
  if (HasWildcards(std::wstring_view(wide).substr(LastComponentStart(wide)))) {
    throw Failure(kBadFileName);
  }
  // Checked before opening, so that no device is opened for its side effects.
  if (IsReservedDeviceName(wide)) throw Failure(kAccessError);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailWithLastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(kAccessError);
  UniqueHandle handle = OpenHandle(wide, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle) FailWithLastError();
  // The checks on the name are repeated on the open handle, since the name may lead to something
  // else by the time it is opened.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) throw Failure(kAccessError);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) FailWithLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(kAccessError);
  // The identity comes from the handle, not the name, so a second path or hard link to the same
  // file compares equal.
  return std::make_unique<WindowsInputFile>(std::move(handle), IdentityOf(info), openInputs_);
}

// A new file that replaces none takes the rights its folder gives, as any file made there.
std::unique_ptr<OutputFile> WindowsFileSystem::OpenOutput(std::string_view name,
                                                          const InputFile* /*original*/) {
  const std::wstring wide = HostName(name);
  if (HasWildcards(std::wstring_view(wide).substr(LastComponentStart(wide)))) {
    throw Failure(kBadFileName);
  }
  if (IsReservedDeviceName(wide)) throw Failure(kAccessError);
  return CreateOutputFile(wide, *openInputs_, std::string(name));
}

}  // namespace updater
