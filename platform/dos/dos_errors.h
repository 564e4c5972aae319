#pragma once
// The programs' failure classes for the error codes of DOS. Pure.

namespace updater {

// DOS error codes the file system meets by name. A critical error arrives as its
// int 24h code + 19, so 19-31 are the int 24h codes.
namespace dos_error {
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kWriteProtected = 19;
inline constexpr int kFileExists = 80;
}  // namespace dos_error

// The message of the failure class for a DOS error code, as int 21h leaves it in AX
// with carry set (or int 21h AX=5900h reports it); unknown codes are device failures.
const char* DosErrorMessage(int code);

}  // namespace updater
