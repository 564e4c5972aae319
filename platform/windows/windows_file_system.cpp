#include "windows_file_system.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <utility>

#include "cp437.h"
#include "failure.h"
#include "temporary_name.h"

namespace updater {

const char* WindowsErrorMessage(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    case ERROR_NOT_READY:
      return kDiskNotReady;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
      return kDeviceUnavailable;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    default:
      return kDeviceIoError;
  }
}

namespace {

constexpr DWORD kMaxTransfer = DWORD{1} << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNeverListed = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
constexpr int kTemporaryAttempts = 100;

[[noreturn]] void FailWithError(DWORD error) {
  throw Failure(WindowsErrorMessage(error));
}

[[noreturn]] void FailWithLastError() {
  FailWithError(GetLastError());
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Where the last component of a name begins: after its last separator, or after a
// drive letter's colon.
std::size_t LastComponentStart(std::wstring_view name) {
  for (std::size_t at = name.size(); at > 0; --at) {
    if (IsSeparator(name[at - 1])) return at;
  }
  return name.size() >= 2 && name[1] == L':' ? 2 : 0;
}

std::string_view LastComponent(std::string_view name) {
  const std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string_view::npos) return name.substr(separator + 1);
  return name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
}

bool HasWildcards(std::wstring_view component) {
  return component.find_first_of(L"*?") != std::wstring_view::npos;
}

std::wstring Widen(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  const std::string utf8 = TextToUtf8(text);
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return Utf8ToText(utf8, '?');
}

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool MatchesFrom(std::wstring_view pattern, std::wstring_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesFrom(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != L'?' && !SameIgnoringCase(pattern.substr(0, 1), name.substr(0, 1))) {
    return false;
  }
  return MatchesFrom(pattern.substr(1), name.substr(1));
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD flags) {
  HANDLE handle =
      CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(UniqueHandle handle, FileIdentity identity,
                   std::shared_ptr<std::vector<FileIdentity>> openInputs)
      : handle_(std::move(handle)), identity_(identity), openInputs_(std::move(openInputs)) {
    openInputs_->push_back(identity_);
  }
  ~WindowsInputFile() override {
    const auto at = std::find(openInputs_->begin(), openInputs_->end(), identity_);
    if (at != openInputs_->end()) openInputs_->erase(at);
  }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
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
  std::shared_ptr<std::vector<FileIdentity>> openInputs_;
};

// The temporary file of the new file being written, for a control handler, which runs
// on a thread of its own, to mark for removal. The handle is written before the state
// says kWriting and read only after; whoever moves the state on from kWriting owns the
// handle's fate, so the handler never touches a handle the writer has closed.
enum SlotState : int {
  kSlotEmpty,
  kSlotFilling,
  kSlotWriting,
  kSlotFinishing,
  kSlotRemoving,
  kSlotRemoved
};
struct UnfinishedSlot {
  std::atomic<int> state{kSlotEmpty};
  HANDLE handle = INVALID_HANDLE_VALUE;
};
UnfinishedSlot unfinished;
// How long the handler waits for a rename under way, in milliseconds: a crash on the
// renaming thread itself must not wait for ever.
constexpr int kRenameWaitMs = 2000;

bool MarkForDeletion(HANDLE handle) noexcept {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// False when another new file holds the slot: only one is written at a time.
bool RememberUnfinished(HANDLE handle) noexcept {
  int expected = kSlotEmpty;
  if (!unfinished.state.compare_exchange_strong(expected, kSlotFilling)) return false;
  unfinished.handle = handle;
  unfinished.state.store(kSlotWriting);
  return true;
}

// Takes the slot back, as kSlotFinishing while a rename runs or kSlotEmpty. False when
// the handler has marked the file for removal; the slot is empty again then.
bool ReclaimUnfinished(SlotState next) noexcept {
  int expected = kSlotWriting;
  if (unfinished.state.compare_exchange_strong(expected, next)) return true;
  while (unfinished.state.load() != kSlotRemoved) Sleep(1);
  unfinished.state.store(kSlotEmpty);
  return false;
}

// A fresh temporary name; CREATE_NEW, not the tag, makes it unique.
std::wstring FreshTemporaryName() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return Widen(TemporaryName(static_cast<std::uint64_t>(now.QuadPart) ^
                             (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32)));
}

// Exactly the names TemporaryName makes; a character beyond ASCII is never in one.
bool IsTemporaryName(std::wstring_view name) {
  std::string narrow;
  for (const wchar_t c : name) {
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  return updater::IsTemporaryName(narrow);
}

constexpr DWORD kNeverALeftover = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                  FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;

// A temporary file is removed only when it can be opened for deletion with no sharing:
// a live writer keeps its handle open without FILE_SHARE_DELETE, so a file that opens
// so was left by a run that ended before it could remove it.
void RemoveIfLeftover(const std::wstring& path) {
  const UniqueHandle candidate = [&] {
    const HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
  }();
  if (!candidate) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(candidate.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(candidate.get(), &info) ||
      (info.dwFileAttributes & kNeverALeftover) || info.nNumberOfLinks != 1) {
    return;
  }
  MarkForDeletion(candidate.get());
}

// Every plain file of `folder` with a temporary file's name that no live writer holds.
void RemoveLeftoverTemporaries(const std::wstring& folder) {
  const std::wstring pattern = folder + Widen(kTemporaryPrefix) + L"*" + Widen(kTemporarySuffix);
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsTemporaryName(found.cFileName) && !(found.dwFileAttributes & kNeverALeftover)) {
      RemoveIfLeftover(folder + found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Renames the file behind `handle` to `target`, replacing it: by the handle, so the
// temporary file is never without its writer, which a clean-up would take for a
// leftover.
bool RenameByHandle(HANDLE handle, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::wmemcpy(rename->FileName, target.data(), target.size());
  rename->FileName[target.size()] = L'\0';
  return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

class WindowsOutputFile : public OutputFile {
 public:
  WindowsOutputFile(HANDLE handle, std::wstring targetPath)
      : handle_(handle), targetPath_(std::move(targetPath)), tracked_(RememberUnfinished(handle)) {}
  // Without Commit the target keeps whatever it held, and the temporary file goes.
  ~WindowsOutputFile() override {
    if (tracked_) ReclaimUnfinished(kSlotEmpty);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    MarkForDeletion(handle_);
    CloseHandle(handle_);
  }
  WindowsOutputFile(const WindowsOutputFile&) = delete;
  WindowsOutputFile& operator=(const WindowsOutputFile&) = delete;

  void Write(const char* data, std::size_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE || broken_) throw Failure(kAccessError);
    while (size > 0) {
      DWORD count = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
      if (!WriteFile(handle_, data, chunk, &count, nullptr)) FailWithLastError();
      if (count == 0) throw Failure(kDiskFull);
      data += count;
      size -= count;
    }
  }

  // A failed Commit leaves the file unusable: nothing tells which bytes reached the disk.
  void Commit() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (broken_) throw Failure(kAccessError);
    broken_ = true;
    if (!FlushFileBuffers(handle_)) FailWithLastError();
    const bool tracked = std::exchange(tracked_, false);
    if (tracked && !ReclaimUnfinished(kSlotFinishing)) throw Failure(kAccessError);
    const bool renamed = RenameByHandle(handle_, targetPath_);
    const DWORD error = GetLastError();
    if (tracked) {
      // Back in the slot after a failure, so that the handler can still remove the file.
      tracked_ = !renamed;
      unfinished.state.store(renamed ? kSlotEmpty : kSlotWriting);
    }
    if (!renamed) FailWithError(error);
    // The rename reaches the disk with the file's own metadata.
    const bool flushed = FlushFileBuffers(handle_) != 0;
    const DWORD flushError = GetLastError();
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    if (!flushed) FailWithError(flushError);
  }

 private:
  HANDLE handle_;
  std::wstring targetPath_;
  bool tracked_;
  bool broken_ = false;
};

// The path a replacement must take: the file behind any symbolic link, under the
// letter case the directory lists. Fails as DOS did for a file that may not be
// replaced, and with "File already open" for one being read.
std::wstring ReplacementTarget(const std::wstring& name, const std::vector<FileIdentity>& reading) {
  const UniqueHandle existing = OpenHandle(name, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (!existing) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return name;
    FailWithError(error);
  }
  if (GetFileType(existing.get()) != FILE_TYPE_DISK) throw Failure(kAccessError);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(existing.get(), &info)) FailWithLastError();
  if (std::find(reading.begin(), reading.end(), IdentityOf(info)) != reading.end()) {
    throw Failure(kFileAlreadyOpen);
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    throw Failure(kAccessError);
  }
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(existing.get(), final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return name;
    if (length < final.size()) {
      final.resize(length);
      return final;
    }
    final.resize(length + 1);
  }
}

// A new, empty temporary file in the folder of `target`, open for writing and renaming
// and shared with nobody; the leftovers of runs that ended mid-pass go first.
HANDLE CreateTemporaryBeside(const std::wstring& target) {
  const std::wstring folder = target.substr(0, LastComponentStart(target));
  RemoveLeftoverTemporaries(folder);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::wstring path = folder + FreshTemporaryName();
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) FailWithError(error);
  }
  FailWithError(ERROR_FILE_EXISTS);
}

}  // namespace

bool IsReservedDeviceName(std::string_view name) {
  if (name.size() >= 4 && (name[0] == '\\' || name[0] == '/') &&
      (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
      (name[3] == '\\' || name[3] == '/')) {
    return true;
  }
  std::string_view base = LastComponent(name);
  base = base.substr(0, base.find('.'));
  while (!base.empty() && (base.back() == ' ')) base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(std::begin(kDevices), std::end(kDevices), upper) != std::end(kDevices)) return true;
  // COM0-COM9 and LPT0-LPT9, and the superscript digits 1-3 (code page 437 has only 2).
  const bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"));
  return numbered && ((upper[3] >= '0' && upper[3] <= '9') || upper[3] == '\xFD');
}

bool MatchesLongName(std::wstring_view pattern, std::wstring_view name) {
  if (MatchesFrom(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*" &&
         name.find(L'.') == std::wstring_view::npos &&
         MatchesFrom(pattern.substr(0, pattern.size() - 2), name);
}

void RemoveUnfinishedOutput() noexcept {
  for (int waited = 0; waited < kRenameWaitMs && unfinished.state.load() == kSlotFinishing;
       ++waited) {
    Sleep(1);
  }
  int expected = kSlotWriting;
  if (!unfinished.state.compare_exchange_strong(expected, kSlotRemoving)) return;
  MarkForDeletion(unfinished.handle);
  unfinished.state.store(kSlotRemoved);
}

WindowsFileSystem::WindowsFileSystem()
    : openInputs_(std::make_shared<std::vector<FileIdentity>>()) {}

std::wstring WindowsFileSystem::HostName(std::string_view name) const {
  if (name.empty()) throw Failure(kBadFileName);
  const std::string_view start = startText_;
  if (!startHostPath_.empty() && name.starts_with(start) &&
      (name.size() == start.size() || name[start.size()] == '\\' || name[start.size()] == '/' ||
       start.back() == '\\')) {
    return startHostPath_ + Widen(name.substr(start.size()));
  }
  return Widen(name);
}

std::string WindowsFileSystem::CurrentDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) FailWithLastError();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  // "C:\" keeps its separator; any other directory is shown without one.
  if (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  startHostPath_ = path;
  startText_ = Narrow(path);
  return startText_;
}

bool WindowsFileSystem::HasOrdinaryFile(std::string_view pattern) {
  if (IsReservedDeviceName(pattern)) return false;
  std::wstring wide;
  try {
    wide = HostName(pattern);
  } catch (const Failure&) {
    return false;
  }
  const std::wstring_view last = std::wstring_view(wide).substr(LastComponentStart(wide));
  if (last.empty()) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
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
  if (IsReservedDeviceName(name)) throw Failure(kAccessError);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailWithLastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(kAccessError);
  UniqueHandle handle = OpenHandle(wide, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle) FailWithLastError();
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) throw Failure(kAccessError);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) FailWithLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(kAccessError);
  return std::make_unique<WindowsInputFile>(std::move(handle), IdentityOf(info), openInputs_);
}

// A new file that replaces none takes the rights its folder gives, as any file made there.
std::unique_ptr<OutputFile> WindowsFileSystem::OpenOutput(std::string_view name,
                                                          const InputFile* /*original*/) {
  const std::wstring wide = HostName(name);
  if (HasWildcards(std::wstring_view(wide).substr(LastComponentStart(wide)))) {
    throw Failure(kBadFileName);
  }
  if (IsReservedDeviceName(name)) throw Failure(kAccessError);
  const std::wstring target = ReplacementTarget(wide, *openInputs_);
  return std::make_unique<WindowsOutputFile>(CreateTemporaryBeside(target), target);
}

}  // namespace updater
