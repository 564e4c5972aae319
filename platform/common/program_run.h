#pragma once
// The run of a program, the same on every platform: what the command line asks for,
// the texts printed for it, the run without screens with its streams, and the screens
// on the terminal around UpdateFlow. A platform supplies only what differs, as a
// PlatformSide; its RunProgram (run_program.h) makes one and hands it to RunProgramWith.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_line.h"
#include "file_system.h"
#include "host.h"
#include "profile.h"
#include "screen_size.h"

namespace updater {

class PlatformSide {
 public:
  virtual ~PlatformSide() = default;

  // The arguments after the program's name, in UTF-8 where the system has names of its
  // own encoding.
  virtual CommandLine ReadCommandLine() = 0;
  // True when standard input and output are both the terminal (a console on Windows).
  virtual bool OnTerminal() = 0;
  // The size of the terminal on standard output, or nothing when it cannot tell.
  virtual std::optional<ScreenSize> TerminalSize() = 0;
  // The terminal taken for the screens, given back when the host goes; null, with
  // nothing changed, when it cannot be taken.
  virtual std::unique_ptr<ConsoleHost> TakeTerminal() = 0;
  // DOS-style names for the screens, host names for a run without screens.
  virtual std::unique_ptr<FileSystem> OpenFileSystem(NameStyle names) = 0;
  // A text of a run without screens (a name, a message) in the streams' encoding.
  virtual std::string StreamText(std::string_view text) = 0;
  // Before a run without screens: whatever ends the process from now on (a signal, a
  // console control event) runs the emergency clean-ups first. Unless EndBatchGuard,
  // called after the run, says otherwise, that holds until the process ends.
  virtual void GuardBatch() = 0;
  virtual void EndBatchGuard() {}
  // Before a preview: `stream` passes every byte as written, for a diff that describes
  // bytes; where a stream ends its lines by itself, that must stop.
  virtual void KeepBytesAsWritten(std::FILE* /*stream*/) {}
};

// Where the program's texts go.
struct StandardStreams {
  std::FILE* out = stdout;
  std::FILE* error = stderr;
};

// RunProgram (run_program.h) on `side`, its texts on `streams`.
int RunProgramWith(const UpdaterProfile& profile, PlatformSide& side, StandardStreams streams = {});

}  // namespace updater
