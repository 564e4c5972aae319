#include "run_program.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "batch_run.h"
#include "command_line.h"
#include "console.h"
#include "cp437.h"
#include "posix_file_system.h"
#include "terminal_host.h"
#include "terminal_restore.h"
#include "update_flow.h"

namespace updater {

namespace {

constexpr int kNoTerminal = 1;
constexpr int kUncaught = 255;

void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

// Status 1 when standard output could not take the text (a full disk, a closed pipe).
int PrintOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int RunOnTerminal(const UpdaterProfile& profile, const std::string& program) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Complain(program, "standard input and output must be a terminal");
    return kNoTerminal;
  }
  // A terminal that cannot tell its size is taken to be the PC's 80x25.
  const ScreenSize size = TerminalHost::QuerySize(STDOUT_FILENO).value_or(ScreenSize{});
  if (!Fits(size)) {
    Complain(program, TooSmallText(size.columns, size.rows));
    return kNoTerminal;
  }
  TerminalHost host;
  if (!host.Start()) {
    Complain(program, "cannot take over the terminal");
    return kNoTerminal;
  }
  int status = kUncaught;
  std::string uncaught;
  try {
    PosixFileSystem fileSystem;
    Console console(host);
    status = UpdateFlow(profile, console, fileSystem);
  } catch (const TerminalLost&) {
    status = 128 + SIGHUP;
  } catch (const std::exception& error) {
    uncaught = error.what();
  } catch (...) {
    uncaught = "unexpected failure";
  }
  host.Restore();
  if (!uncaught.empty()) Complain(program, uncaught);
  return status;
}

// The operands are host names, looked up byte for byte as the shell passed them, and
// shown as they came; the diff's lines go out as the file holds them.
int RunWithoutScreens(const UpdaterProfile& profile, BatchMode mode, const CommandLine& line) {
  const BatchStreams streams{
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
      [](std::string_view text) { return std::string(text); }};
  // Where the temporary file has a name, no signal may leave it behind.
  terminal::HandleEndingSignals();
  int status = kExitBatchFailed;
  std::string uncaught;
  try {
    PosixFileSystem fileSystem({}, TemporaryFiles::kUnnamedWhereSupported, NameStyle::kHost);
    status = RunBatch(profile, fileSystem, mode, line.directory, line.fileName, streams);
  } catch (const std::exception& error) {
    uncaught = error.what();
  }
  if (!uncaught.empty()) Complain(ProgramName(profile), uncaught);
  // Output that never arrived counts as a failure, a diff cut short most of all.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) Complain(ProgramName(profile), "cannot write to standard output");
    status = kExitBatchFailed;
  }
  return status;
}

}  // namespace

int RunProgram(const UpdaterProfile& profile, int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, a full disk to the flow,
  // instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case ProgramAction::Interactive:
      return RunOnTerminal(profile, ProgramName(profile));
    case ProgramAction::Help:
      return PrintOut(UsageText(profile));
    case ProgramAction::Version:
      return PrintOut(VersionText(profile));
    case ProgramAction::Batch:
      return RunWithoutScreens(profile, BatchMode::kUpdate, line);
    case ProgramAction::Preview:
      return RunWithoutScreens(profile, BatchMode::kPreview, line);
    case ProgramAction::Misuse:
      break;
  }
  std::fputs(MisuseText(profile, line.problem).c_str(), stderr);
  return kExitMisuse;
}

}  // namespace updater
