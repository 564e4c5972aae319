#pragma once
// The one failure type of the core. It carries the exact message the user's
// program would have reported; the update flow catches it once, in its failure trap.

#include <stdexcept>
#include <string>
#include <utility>

namespace updater {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
  // `subject` names what the failure concerns (a file, "FILE:12" for a line of it) for
  // a run without screens, which then shows it in place of its directory.
  Failure(const std::string& message, std::string subject)
      : std::runtime_error(message), subject_(std::move(subject)) {}
  std::string message() const { return what(); }
  const std::string& subject() const { return subject_; }

 private:
  std::string subject_;
};

// The messages the core raises; the file-system classes come from the host's file system.
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kTypeMismatch = "Type mismatch";
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kInputPastEnd = "Input past end of file";
inline constexpr const char* kDiskFull = "Disk full";
inline constexpr const char* kFileAlreadyOpen = "File already open";
inline constexpr const char* kBadFileName = "Bad file name";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kAccessError = "Path/File access error";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kTooManyFiles = "Too many files";
inline constexpr const char* kDiskNotReady = "Disk not ready";
inline constexpr const char* kDiskMediaError = "Disk-media error";
inline constexpr const char* kDeviceIoError = "Device I/O error";
inline constexpr const char* kDeviceUnavailable = "Device unavailable";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kOutOfStringSpace = "Out of string space";
inline constexpr const char* kLinkLoop = "Too many levels of symbolic links";
// Symbolic links the file systems refuse to follow, so that nobody else's link can
// choose what a run reads or overwrites.
inline constexpr const char* kLinkNotOwned = "a link owned by another user; not followed";
inline constexpr const char* kLinkLeadsNowhere = "a link that leads nowhere; not followed";
inline constexpr const char* kLinkNotToFile = "a link to something other than a file; not followed";

}  // namespace updater
