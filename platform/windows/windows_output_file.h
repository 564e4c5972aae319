#pragma once
// The new file on Windows: written beside its target under a temporary name,
// ".conference-update-" and eight of [0-9a-z] and ".tmp", and moved over it by Commit.
// Before a new temporary file is made, those a run that ended mid-pass left in the
// folder go: the writer holds its file shared with nobody, so only a file no live
// process writes opens for deletion.

#include <memory>
#include <string>
#include <vector>

#include "file_system.h"
#include "windows_lookup.h"

namespace updater {

// A new file `name`, replacing the file behind any symbolic link there. Fails with
// "File already open" when that is a file of `reading`; nothing is created then.
std::unique_ptr<OutputFile> CreateOutputFile(const std::wstring& name,
                                             const std::vector<FileIdentity>& reading);

// Marks the temporary file of a new file not yet committed, if there is one, for
// removal: it goes when the process ends, and Commit then fails. For the control
// handler and the crash filter, which run while the main thread may be writing.
void RemoveUnfinishedOutput() noexcept;

}  // namespace updater
