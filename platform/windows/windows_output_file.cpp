#include "windows_output_file.h"

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string_view>
#include <utility>

#include "emergency_cleanup.h"
#include "failure.h"
#include "temporary_name.h"

namespace updater {

namespace {

constexpr int kTemporaryAttempts = 100;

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

// Marks the temporary file of a new file not yet committed, if there is one, for
// removal. For the control handler and the crash filter, which run while the main
// thread may be writing.
void RemoveUnfinished() noexcept {
  for (int waited = 0; waited < kRenameWaitMs && unfinished.state.load() == kSlotFinishing;
       ++waited) {
    Sleep(1);
  }
  int expected = kSlotWriting;
  if (!unfinished.state.compare_exchange_strong(expected, kSlotRemoving)) return;
  MarkForDeletion(unfinished.handle);
  unfinished.state.store(kSlotRemoved);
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

// Another writer of the same new file holds it open for a moment after its rename, and
// the system refuses to replace a file that is open: such a refusal is waited out, in
// short pauses, for this long in all.
constexpr ULONGLONG kInUseWaitMs = 2000;
constexpr DWORD kInUsePauseMs = 10;

// Whether a replacement of `target` refused with `error` may pass once other handles
// close. Access denied means in use only for a file this user may delete: a read-only
// file, or one that denies deletion, is refused for good.
bool MayBeInUse(DWORD error, const std::wstring& target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  const UniqueHandle probe =
      OpenHandle(target, DELETE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  return probe || GetLastError() != ERROR_ACCESS_DENIED;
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
    const ULONGLONG deadline = GetTickCount64() + kInUseWaitMs;
    bool renamed = false;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
      if (tracked && !ReclaimUnfinished(kSlotFinishing)) throw Failure(kAccessError);
      renamed = RenameByHandle(handle_, targetPath_);
      error = GetLastError();
      // Back in the slot between attempts and after a failure, so that the handler can
      // still remove the file.
      if (tracked) unfinished.state.store(renamed ? kSlotEmpty : kSlotWriting);
      if (renamed || GetTickCount64() >= deadline || !MayBeInUse(error, targetPath_)) break;
      Sleep(kInUsePauseMs);
    }
    tracked_ = tracked && !renamed;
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

// The entry at `name` itself, a link not followed, with its owner readable where this
// user may read it.
UniqueHandle OpenEntry(const std::wstring& name) {
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle entry = OpenHandle(name, READ_CONTROL | FILE_READ_ATTRIBUTES, kFlags);
  if (!entry && GetLastError() == ERROR_ACCESS_DENIED) {
    entry = OpenHandle(name, FILE_READ_ATTRIBUTES, kFlags);
  }
  return entry;
}

// A symbolic link or a junction: a reparse point that stands for another name. Wine
// shows a host link to a folder only in the attributes read by name.
bool IsLink(HANDLE entry, const std::wstring& name) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return IsReparseTagNameSurrogate(tag.ReparseTag);
  }
  const DWORD attributes = GetFileAttributesW(name.c_str());
  constexpr DWORD kFolderLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kFolderLink) == kFolderLink;
}

// Whether `entry` belongs to the user running the program: owned by the token's user,
// or by the owner the token gives what it creates (an elevated run's Administrators).
bool OwnedByThisUser(HANDLE entry) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, decltype(&LocalFree)> heldDescriptor(descriptor, &LocalFree);
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueHandle heldToken(token);
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
    const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (EqualSid(owner, sid)) return true;
  }
  return false;
}

// A loop of links is refused naming the link, as the links not followed are.
[[noreturn]] void FailAtName(DWORD error, const std::string& subject) {
  if (error == ERROR_CANT_RESOLVE_FILENAME) throw Failure(kLinkLoop, subject);
  FailWithError(error);
}

// The path a replacement must take: the file behind a link of this user's, under the
// letter case the directory lists. Any other link is refused naming `subject`, a file
// that may not be replaced fails as DOS did, and one being read with "File already
// open".
std::wstring ReplacementTarget(const std::wstring& name, const std::vector<FileIdentity>& reading,
                               const std::string& subject) {
  const UniqueHandle entry = OpenEntry(name);
  if (!entry) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return name;
    FailAtName(error, subject);
  }
  const bool link = IsLink(entry.get(), name);
  if (link && !OwnedByThisUser(entry.get())) throw Failure(kLinkNotOwned, subject);
  const UniqueHandle existing = OpenHandle(name, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (!existing) {
    const DWORD error = GetLastError();
    const std::string_view failure = WindowsErrorMessage(error);
    if (link && (failure == kFileNotFound || failure == kPathNotFound)) {
      throw Failure(kLinkLeadsNowhere, subject);
    }
    FailAtName(error, subject);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(existing.get()) == FILE_TYPE_DISK;
  if (disk && !GetFileInformationByHandle(existing.get(), &info)) FailWithLastError();
  if (link && (!disk || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
    throw Failure(kLinkNotToFile, subject);
  }
  if (!disk) throw Failure(kAccessError);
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

std::unique_ptr<OutputFile> CreateOutputFile(const std::wstring& name,
                                             const std::vector<FileIdentity>& reading,
                                             const std::string& subject) {
  const std::wstring target = ReplacementTarget(name, reading, subject);
  AddEmergencyCleanup(RemoveUnfinished);
  return std::make_unique<WindowsOutputFile>(CreateTemporaryBeside(target), target);
}

}  // namespace updater
