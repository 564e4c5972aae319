#include "program_run.h"

#include <exception>
#include <functional>

#include "batch_run.h"
#include "console.h"
#include "terminal_lost.h"
#include "update_flow.h"

namespace updater {

namespace {

constexpr int kNoTerminal = 1;
constexpr int kUncaught = 255;

// Flushed at once: standard error may be buffered, and the line belongs before
// whatever follows on the terminal.
void Complain(const StandardStreams& streams, const UpdaterProfile& profile,
              const std::string& message) {
  std::fprintf(streams.error, "%s: %s\n", ProgramName(profile).c_str(), message.c_str());
  std::fflush(streams.error);
}

// Status 1 when standard output could not take the text (a full disk, a closed pipe).
int PrintOut(const StandardStreams& streams, const std::string& text) {
  std::fputs(text.c_str(), streams.out);
  return std::fflush(streams.out) == 0 && !std::ferror(streams.out) ? 0 : 1;
}

struct Outcome {
  int status;
  std::string uncaught;  // what escaped the run, to be said once the terminal is back
};

Outcome Contained(int failed, const std::function<int()>& run) {
  try {
    return {run(), {}};
  } catch (const TerminalLost&) {
    return {kExitTerminalLost, {}};
  } catch (const std::exception& error) {
    return {failed, error.what()};
  } catch (...) {
    return {failed, "unexpected failure"};
  }
}

int RunOnTerminal(const UpdaterProfile& profile, PlatformSide& side,
                  const StandardStreams& streams) {
  if (!side.OnTerminal()) {
    Complain(streams, profile, "standard input and output must be a terminal");
    return kNoTerminal;
  }
  // A terminal that cannot tell its size is taken to be the PC's 80x25.
  const ScreenSize size = side.TerminalSize().value_or(ScreenSize{});
  if (!Fits(size)) {
    Complain(streams, profile, TooSmallText(size));
    return kNoTerminal;
  }
  std::unique_ptr<ConsoleHost> host = side.TakeTerminal();
  if (!host) {
    Complain(streams, profile, "cannot take over the terminal");
    return kNoTerminal;
  }
  const Outcome outcome = Contained(kUncaught, [&] {
    const std::unique_ptr<FileSystem> fileSystem = side.OpenFileSystem(NameStyle::kDos);
    Console console(*host);
    return UpdateFlow(profile, console, *fileSystem);
  });
  host.reset();  // the terminal back as found before anything is said on it
  if (!outcome.uncaught.empty()) Complain(streams, profile, outcome.uncaught);
  return outcome.status;
}

int RunWithoutScreens(const UpdaterProfile& profile, PlatformSide& side, BatchMode mode,
                      const CommandLine& line, const StandardStreams& streams) {
  const BatchStreams batchStreams{
      [&](std::string_view text) { std::fwrite(text.data(), 1, text.size(), streams.out); },
      [&](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), streams.error);
        std::fflush(streams.error);
      },
      [&](std::string_view text) { return side.StreamText(text); }};
  if (mode == BatchMode::kPreview) side.KeepBytesAsWritten(streams.out);
  side.GuardBatch();
  const Outcome outcome = Contained(kExitBatchFailed, [&] {
    const std::unique_ptr<FileSystem> fileSystem = side.OpenFileSystem(NameStyle::kHost);
    return RunBatch(profile, *fileSystem, mode, line.directory, line.fileName, batchStreams);
  });
  side.EndBatchGuard();
  if (!outcome.uncaught.empty()) Complain(streams, profile, outcome.uncaught);
  int status = outcome.status;
  // Output that never arrived counts as a failure, a diff cut short most of all.
  if (std::fflush(streams.out) != 0 || std::ferror(streams.out)) {
    if (status == 0) Complain(streams, profile, "cannot write to standard output");
    status = kExitBatchFailed;
  }
  return status;
}

}  // namespace

int RunProgramWith(const UpdaterProfile& profile, PlatformSide& side, StandardStreams streams) {
  const CommandLine line = side.ReadCommandLine();
  switch (line.action) {
    case ProgramAction::kInteractive:
      return RunOnTerminal(profile, side, streams);
    case ProgramAction::kHelp:
      return PrintOut(streams, UsageText(profile));
    case ProgramAction::kVersion:
      return PrintOut(streams, VersionText(profile));
    case ProgramAction::kBatch:
      return RunWithoutScreens(profile, side, BatchMode::kUpdate, line, streams);
    case ProgramAction::kPreview:
      return RunWithoutScreens(profile, side, BatchMode::kPreview, line, streams);
    case ProgramAction::kMisuse:
      break;
  }
  std::fputs(MisuseText(profile, line.problem).c_str(), streams.error);
  std::fflush(streams.error);
  return kExitMisuse;
}

}  // namespace updater
