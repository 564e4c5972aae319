#pragma once
// A new file on DOS: written under a temporary 8.3 name in the target's directory, and
// put in place only once complete and closed. DOS renames onto no existing name, so an
// earlier file of the target's name is removed only then, just before the rename; until
// that moment any failure leaves it as it was and the temporary file gone. A break or a
// fatal end removes the temporary file through the emergency clean-ups; one that a reset
// or a power cut left goes when the next new file is made in its directory.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace updater {

// Fails with "File already open" when `name` is, by its canonical name, one of
// `reading`, and with "Path/File access error" for a device, a directory or a
// read-only file; nothing is created then.
std::unique_ptr<OutputFile> CreateDosOutputFile(std::string_view name,
                                                const std::vector<std::string>& reading);

}  // namespace updater
