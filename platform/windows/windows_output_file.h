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

// A new file `name`. A link there is followed only when it belongs to the user running
// the program and leads to a file, which the new file then replaces; any other link
// fails naming `subject` (kLinkNotOwned, kLinkLeadsNowhere, kLinkNotToFile, kLinkLoop).
// Fails with "File already open" when the file is one of `reading`. Nothing is created
// when it fails. Until Commit, RunEmergencyCleanups (emergency_cleanup.h) marks the
// temporary file for removal: it goes when the process ends, and Commit then fails.
std::unique_ptr<OutputFile> CreateOutputFile(const std::wstring& name,
                                             const std::vector<FileIdentity>& reading,
                                             const std::string& subject);

}  // namespace updater
