#pragma once
// The updaters' file system on Windows: DOS names are the system's own, so names go
// to it as typed (code page 437 text as Unicode). The directory search takes ordinary
// files only and matches a pattern against long names; a file open for reading is
// known by volume serial and file index whatever name or link reaches it; a new file
// is written as windows_output_file.h tells.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "windows_lookup.h"
#include "windows_output_file.h"

namespace updater {

// DOS-style names are code page 437 text; host-style names are UTF-8 and take no
// pattern. Both are the system's own names otherwise, its letter case rules included.
class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(NameStyle names = NameStyle::kDos);

  bool HoldsOrdinaryFile(std::string_view directory) override;
  // The process's current directory, "C:\Corvan", the root as "C:\". Throws Failure
  // when it cannot be read. In DOS style characters without a code page 437 form show
  // as "?"; names that begin with the text returned still reach the directory it was
  // taken from.
  std::string CurrentDirectory() override;
  bool HasOrdinaryFile(std::string_view pattern) override;
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override;
  // Fails with "File already open" when `name` reaches a file open through OpenInput
  // of this file system and not yet closed; nothing is created then.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view name, const InputFile* original) override;

 private:
  std::wstring HostName(std::string_view name) const;
  std::wstring WidenName(std::string_view name) const;
  // True when an ordinary file matches `wide`, "*" and "?" in its last component as
  // patterns.
  bool MatchesOrdinaryFile(const std::wstring& wide) const;

  NameStyle names_;
  std::shared_ptr<std::vector<FileIdentity>> openInputs_;
  std::string startText_;       // what CurrentDirectory returned last
  std::wstring startHostPath_;  // the directory behind it
};

}  // namespace updater
