#pragma once
// The updaters' file system on Windows: DOS names are the system's own, so names go
// to it as typed (code page 437 text as Unicode). The directory search takes ordinary
// files only and matches a pattern against long names; a file open for reading is
// known by volume serial and file index whatever name or link reaches it; a new file
// is written beside its target under a temporary name, ".conference-update-" and eight
// of [0-9a-z] and ".tmp", and moved over it by Commit. Before a new temporary file is
// made, those a run that ended mid-pass left in the folder go: the writer holds its
// file shared with nobody, so only a file no live process writes opens for deletion.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

struct FileIdentity {
  DWORD volumeSerial = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  friend constexpr bool operator==(FileIdentity, FileIdentity) = default;
};

class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem();

  // The process's current directory, "C:\Corvan", the root as "C:\". Throws Failure
  // when it cannot be read. Characters without a code page 437 form show as "?"; names
  // that begin with the text returned still reach the directory it was taken from.
  std::string CurrentDirectory() override;
  bool HasOrdinaryFile(std::string_view pattern) override;
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  // Fails with "File already open" when `name` reaches a file open through OpenInput
  // of this file system and not yet closed; nothing is created then.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

 private:
  std::wstring HostName(std::string_view name) const;

  std::shared_ptr<std::vector<FileIdentity>> openInputs_;
  std::string startText_;       // what CurrentDirectory returned last
  std::wstring startHostPath_;  // the directory behind it
};

// The message of the failure class for a Windows error code.
const char* WindowsErrorMessage(DWORD error);

// A device the system reaches by a reserved name (CON, NUL, AUX, PRN, COM1, LPT1, ...,
// with any extension) or through the "\\.\" namespace: never opened.
bool IsReservedDeviceName(std::string_view name);

// "*" takes any run of characters, "?" exactly one, by the system's case rules; a
// pattern ending in ".*" also takes a name without a dot.
bool MatchesLongName(std::wstring_view pattern, std::wstring_view name);

// Marks the temporary file of a new file not yet committed, if there is one, for
// removal: it goes when the process ends, and Commit then fails. For the control
// handler and the crash filter, which run while the main thread may be writing.
void RemoveUnfinishedOutput() noexcept;

}  // namespace updater
