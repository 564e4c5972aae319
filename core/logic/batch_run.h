#pragma once
// The update without screens, keyboard or terminal: the interactive flow's checks in
// its order, its pass and its new file, with the notices as lines of text. A preview
// reads the same way, writes nothing and prints the changes as a unified diff.

#include <functional>
#include <string>
#include <string_view>

#include "file_system.h"
#include "profile.h"

namespace updater {

enum class BatchMode {
  kUpdate,   // write the new file, then one summary line
  kPreview,  // write nothing; the diff from the file read to the new file
};

// Where a run without screens reports. `out` takes the summary line or the diff,
// `error` the one line of a failure and any warning. `hostText` turns a text of the
// run (a name in the file system's notation, a message) into the streams' encoding;
// the lines of the diff go out as read.
struct BatchStreams {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> error;
  std::function<std::string(std::string_view)> hostText;
};

// Exit status of a run without screens that did not get its work done.
inline constexpr int kExitBatchFailed = 1;

// Runs the update on `directory` and `fileName` (in the file system's notation, as
// given) with the map UPDATE.DAT of the file system's current directory. Returns 0; or
// 1 after one line "<program>: <subject>: <message>" on `error`, with no file left
// behind. Names in what it prints have their control characters escaped, so that every
// report stays one line.
int RunBatch(const UpdaterProfile& profile, FileSystem& fileSystem, BatchMode mode,
             std::string_view directory, std::string_view fileName, const BatchStreams& streams);

// `text` with every control character written as a C escape ("\n", "\t", "\033").
std::string EscapeControls(std::string_view text);

}  // namespace updater
