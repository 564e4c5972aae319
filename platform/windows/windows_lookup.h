#pragma once
// What both halves of the Windows file system share: names as the system takes them
// (code page 437 text as Unicode), the failure class of each system error, and handles
// closed when they go.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace updater {

inline constexpr DWORD kMaxTransfer = DWORD{1} << 30;
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileIdentity {
  DWORD volumeSerial = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  friend constexpr bool operator==(FileIdentity, FileIdentity) = default;
};

// The message of the failure class for a Windows error code.
const char* WindowsErrorMessage(DWORD error);
[[noreturn]] void FailWithError(DWORD error);
[[noreturn]] void FailWithLastError();

bool IsSeparator(wchar_t c);
// Where the last component of a name begins: after its last separator, or after a
// drive letter's colon.
std::size_t LastComponentStart(std::wstring_view name);
bool HasWildcards(std::wstring_view component);
// Code page 437 text to and from the system's UTF-16 ("?" for what it cannot show).
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view wide);
// UTF-8 to and from UTF-16, for names as a command line gave them.
std::wstring WidenUtf8(std::string_view utf8);
std::string NarrowToUtf8(std::wstring_view wide);

// A device the system reaches by a reserved name (CON, NUL, AUX, PRN, COM1, LPT1, ...,
// with any extension, stream or trailing blanks: "nul.txt", "COM1:", "Aux .log") or
// through the device namespace ("\\.\", "\\?\NUL"): never opened.
bool IsReservedDeviceName(std::wstring_view name);

// "*" takes any run of characters, "?" exactly one, by the system's case rules; a
// pattern ending in ".*" also takes a name without a dot.
bool MatchesLongName(std::wstring_view pattern, std::wstring_view name);

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD flags);

}  // namespace updater
