#pragma once
// The new file on a POSIX host: written to a temporary file in the target's directory
// (held open, so a moved or renamed folder changes nothing), synced and renamed over
// the target only by Commit. Where the host allows it the temporary file has no name
// until Commit, so a run killed at any moment leaves nothing; elsewhere it has a name
// only these programs use and is locked while written, so a later run can tell a dead
// run's leftovers from a live writer's file and remove them.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "file_system.h"
#include "posix_lookup.h"
#include "temporary_name.h"

namespace updater {

enum class TemporaryFiles {
  kUnnamedWhereSupported,  // Linux O_TMPFILE, else a named temporary file
  kNamed,
};

// The host's marks that keep a file as it is (Linux chattr +a and +i, BSD chflags
// uappnd and uchg), where it has them.
struct ChangeMarks {
  bool appendOnly = false;
  bool immutable = false;
};
// The marks of an open file or directory; none where the host cannot tell.
ChangeMarks MarksOf(int fd);
// Whether a new file could be renamed into a directory so marked, over a file so marked
// (null: nothing to replace). Such a directory takes new files but lets none be renamed
// or removed, so a temporary file made there would stay.
bool CanTakeItsPlace(const ChangeMarks& directory, const ChangeMarks* replaced);

// A new file `name` in `directory`. `replaced` is the file it will replace, if any: its
// mode, owner and group carry over. Otherwise it gets `permissions` as far as the umask
// allows, and never a right to execute. Fails with "Permission denied", before anything
// is made, where the host's marks would keep it from taking its place. Stale temporary
// files that this user's dead runs left in the directory are removed first. Where the
// temporary file has a name, RunEmergencyCleanups (emergency_cleanup.h) removes it
// until Commit.
std::unique_ptr<OutputFile> CreateOutputFile(UniqueFd directory, std::string name,
                                             const struct stat* replaced, unsigned permissions,
                                             TemporaryFiles kind);

}  // namespace updater
