#include "run_program.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "batch_run.h"
#include "command_line.h"
#include "console.h"
#include "console_host.h"
#include "cp437.h"
#include "update_flow.h"
#include "windows_file_system.h"

namespace updater {

namespace {

constexpr int kNoConsole = 1;
constexpr int kUncaught = 255;

void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
  std::fflush(stderr);
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Status 1 when standard output could not take the text.
int PrintOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The arguments after the program's name, as the system splits its own command line,
// in UTF-8: main()'s narrow ones would have lost what the ANSI code page cannot hold.
CommandLine ParseWideCommandLine() {
  std::vector<std::string> texts;
  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) texts.push_back(NarrowToUtf8(arguments[i]));
    LocalFree(arguments);
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  return ParseCommandLine(views);
}

// The operands are the system's names exactly as given; the streams show them in code
// page 437, the console's own on a PC, and the C runtime ends their lines as Windows
// text does.
int RunWithoutScreens(const UpdaterProfile& profile, BatchMode mode, const CommandLine& line) {
  const BatchStreams streams{
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
      [](std::string_view text) { return Utf8ToText(text, '?'); }};
  int status = kExitBatchFailed;
  std::string uncaught;
  // Ctrl+C, Ctrl+Break or the window closed mid-pass still end the run, without its
  // unfinished new file.
  WindowsConsoleHost::InstallControlHandling();
  try {
    WindowsFileSystem fileSystem(NameStyle::kHost);
    status = RunBatch(profile, fileSystem, mode, line.directory, line.fileName, streams);
  } catch (const std::exception& error) {
    uncaught = error.what();
  }
  WindowsConsoleHost::RemoveControlHandling();
  if (!uncaught.empty()) Complain(ProgramName(profile), uncaught);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) Complain(ProgramName(profile), "cannot write to standard output");
    status = kExitBatchFailed;
  }
  return status;
}

int RunOnConsole(const UpdaterProfile& profile, const std::string& program) {
  if (!IsConsole(STD_INPUT_HANDLE) || !IsConsole(STD_OUTPUT_HANDLE)) {
    Complain(program, "standard input and output must be a terminal");
    return kNoConsole;
  }
  const ScreenSize size = WindowsConsoleHost::QueryWindow().value_or(ScreenSize{});
  if (!Fits(size)) {
    Complain(program, TooSmallText(size.columns, size.rows));
    return kNoConsole;
  }
  WindowsConsoleHost host;
  if (!host.Start()) {
    Complain(program, "cannot take over the terminal");
    return kNoConsole;
  }
  int status = kUncaught;
  std::string uncaught;
  try {
    WindowsFileSystem fileSystem;
    Console console(host);
    status = UpdateFlow(profile, console, fileSystem);
  } catch (const TerminalLost&) {
    status = kExitTerminalLost;
  } catch (const std::exception& error) {
    uncaught = error.what();
  }
  host.Restore();
  if (!uncaught.empty()) Complain(program, uncaught);
  return status;
}

}  // namespace

int RunProgram(const UpdaterProfile& profile, int, char**) {
  const CommandLine line = ParseWideCommandLine();
  switch (line.action) {
    case ProgramAction::Interactive:
      return RunOnConsole(profile, ProgramName(profile));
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
  std::fflush(stderr);
  return kExitMisuse;
}

}  // namespace updater
