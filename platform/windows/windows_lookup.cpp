/*
 * Supplies the rules the file system code applies to names, errors and handles. System error codes
 * are folded into a small set of messages and thrown as Failure; names are converted between code
 * page 437, UTF-8 and UTF-16, with code page text going by way of UTF-8. Names are also split at
 * their last component, tested for reserved devices and matched against patterns, with letter case
 * ignored through one shared comparison. The functions keep no state of their own, but
 * FailWithLastError depends on the thread's last error still being that of the call that failed.
 */
#include "windows_lookup.h"

#include <algorithm>

#include "cp437.h"
#include "failure.h"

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
    // A file held or locked by another process is reported like a missing right or a
    // write-protected disk.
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
    case ERROR_CANT_RESOLVE_FILENAME:
      return kLinkLoop;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    // Any code not listed becomes a general I/O error, so callers never get a null message.
    default:
      return kDeviceIoError;
  }
}

[[noreturn]] void FailWithError(DWORD error) {
  throw Failure(WindowsErrorMessage(error));
}

// Call this directly after the failed system call: another call in between may overwrite the
// thread's last error.
[[noreturn]] void FailWithLastError() {
  FailWithError(GetLastError());
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Where the last component of a name begins: after its last separator, or after a
// drive letter's colon.
std::size_t LastComponentStart(std::wstring_view name) {
  // Scans from the end, so "C:\DIR\A.TXT" gives 7 and "C:A.TXT", which has no separator, gives 2.
  // A name ending in a separator gives its own size, which leaves an empty last component.
  for (std::size_t at = name.size(); at > 0; --at) {
    if (IsSeparator(name[at - 1])) return at;
  }
  return name.size() >= 2 && name[1] == L':' ? 2 : 0;
}

bool HasWildcards(std::wstring_view component) {
  return component.find_first_of(L"*?") != std::wstring_view::npos;
}

std::wstring WidenUtf8(std::string_view utf8) {
  // The system reads names up to the first NUL, so one inside would silently cut the name and
  // reach a different file.
  if (utf8.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  // The conversion call treats a zero length as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminator is counted or written.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string NarrowToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::wstring Widen(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw Failure(kBadFileName);
  return WidenUtf8(TextToUtf8(text));
}

// This loses information: different names can give the same text once characters become "?", so
// the result need not lead back to the file.
std::string Narrow(std::wstring_view wide) {
  return Utf8ToText(NarrowToUtf8(wide), '?');
}

namespace {

// The ordinal comparison does not depend on the user's locale. Lengths are passed because a view
// need not end in a NUL.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "\\.\" opens devices whatever follows; "\\?\" and "\??\" reach them too ("\\?\NUL",
// "\\?\GLOBALROOT\Device\...", "\\?\C:" the volume itself) unless a drive's folder or
// a share follows.
bool IsDeviceNamespace(std::wstring_view name) {
  if (name.size() < 4 || !IsSeparator(name[0]) || !IsSeparator(name[3])) return false;
  if (IsSeparator(name[1]) && name[2] == L'.') return true;
  const bool verbatim = (IsSeparator(name[1]) || name[1] == L'?') && name[2] == L'?';
  if (!verbatim) return false;
  const std::wstring_view rest = name.substr(4);
  // After "\\?\", "C:\X" is an ordinary path, while "C:" without the separator is the volume
  // itself and counts as a device.
  const bool drive = rest.size() >= 3 && rest[1] == L':' && IsSeparator(rest[2]);
  const bool share =
      rest.size() >= 4 && SameIgnoringCase(rest.substr(0, 3), L"UNC") && IsSeparator(rest[3]);
  return !drive && !share;
}

bool MatchesFrom(std::wstring_view pattern, std::wstring_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == L'*') {
    // The star tries every length, from nothing up to the whole rest of the name: "A*C" takes
    // "ABBC" once the star has skipped "BB". Each recursive call drops one pattern character, so
    // the depth is bounded by the pattern's length.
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

}  // namespace

bool IsReservedDeviceName(std::wstring_view name) {
  if (IsDeviceNamespace(name)) return true;
  // Windows compares the last component up to its first dot or colon ("NUL.txt",
  // "COM1:", "nul:x"), blanks before that cut away.
  std::wstring_view base = name.substr(LastComponentStart(name));
  // Without a dot or colon the search gives npos and the whole component stays. "Aux .log" becomes
  // "Aux " here and "Aux" after the blanks are cut.
  base = base.substr(0, base.find_first_of(L".:"));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN",    L"AUX",
                                                   L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring_view device : kDevices) {
    if (SameIgnoringCase(base, device)) return true;
  }
  if (base.size() != 4 || !(SameIgnoringCase(base.substr(0, 3), L"COM") ||
                            SameIgnoringCase(base.substr(0, 3), L"LPT"))) {
    return false;
  }
  // COM0-COM9 and LPT0-LPT9, and the superscript digits Windows takes as digits too.
  const wchar_t digit = base[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

bool MatchesLongName(std::wstring_view pattern, std::wstring_view name) {
  if (MatchesFrom(pattern, name)) return true;
  // "*.*" fails on "README" above for want of a dot; with ".*" cut off, the remaining "*" takes
  // it. Names that have a dot are decided by the first match alone.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*" &&
         name.find(L'.') == std::wstring_view::npos &&
         MatchesFrom(pattern.substr(0, pattern.size() - 2), name);
}

// The file index is unique only within its volume, so the volume's serial number has to be part of
// the identity.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD flags) {
  HANDLE handle =
      CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null. Mapping it to null
  // makes the handle test false and keeps HandleCloser from being run on it.
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace updater
