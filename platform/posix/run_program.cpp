#include "run_program.h"

#include <signal.h>
#include <unistd.h>

#include "posix_file_system.h"
#include "program_run.h"
#include "terminal_host.h"
#include "terminal_restore.h"

namespace updater {

namespace {

static_assert(kExitTerminalLost == 128 + SIGHUP);

// The operands are host names, looked up byte for byte as the shell passed them, and
// shown as they came; the diff's lines go out as the file holds them.
class PosixSide : public PlatformSide {
 public:
  PosixSide(int argc, char** argv) : argc_(argc), argv_(argv) {}

  CommandLine ReadCommandLine() override { return ParseCommandLine(argc_, argv_); }
  bool OnTerminal() override { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }
  std::optional<ScreenSize> TerminalSize() override {
    return TerminalHost::QuerySize(STDOUT_FILENO);
  }
  std::unique_ptr<ConsoleHost> TakeTerminal() override {
    auto host = std::make_unique<TerminalHost>();
    if (!host->Start()) return nullptr;
    return host;
  }
  std::unique_ptr<FileSystem> OpenFileSystem(NameStyle names) override {
    return std::make_unique<PosixFileSystem>(std::string(), TemporaryFiles::kUnnamedWhereSupported,
                                             names);
  }
  std::string StreamText(std::string_view text) override { return std::string(text); }
  // Where the temporary file has a name, no signal may leave it behind.
  void GuardBatch() override { terminal::HandleEndingSignals(); }

 private:
  int argc_;
  char** argv_;
};

}  // namespace

int RunProgram(const UpdaterProfile& profile, int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, a full disk to the flow,
  // instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  PosixSide side(argc, argv);
  return RunProgramWith(profile, side);
}

}  // namespace updater
