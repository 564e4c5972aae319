#include "run_program.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console_host.h"
#include "cp437.h"
#include "program_run.h"
#include "windows_file_system.h"

namespace updater {

namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The operands are the system's names exactly as given; the streams show them in code
// page 437, the console's own on a PC, and the C runtime ends their lines as Windows
// text does.
class WindowsSide : public PlatformSide {
 public:
  // The arguments after the program's name, as the system splits its own command line,
  // in UTF-8: main()'s narrow ones would have lost what the ANSI code page cannot hold.
  CommandLine ReadCommandLine() override {
    std::vector<std::string> texts;
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
      for (int i = 1; i < count; ++i) texts.push_back(NarrowToUtf8(arguments[i]));
      LocalFree(arguments);
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return ParseCommandLine(views);
  }
  bool OnTerminal() override { return IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_OUTPUT_HANDLE); }
  std::optional<ScreenSize> TerminalSize() override { return WindowsConsoleHost::QueryWindow(); }
  std::unique_ptr<ConsoleHost> TakeTerminal() override {
    auto host = std::make_unique<WindowsConsoleHost>();
    if (!host->Start()) return nullptr;
    return host;
  }
  std::unique_ptr<FileSystem> OpenFileSystem(NameStyle names) override {
    return std::make_unique<WindowsFileSystem>(names);
  }
  std::string StreamText(std::string_view text) override { return Utf8ToText(text, '?'); }
  // Ctrl+C, Ctrl+Break or the window closed mid-pass still end the run, without its
  // unfinished new file.
  void GuardBatch() override { WindowsConsoleHost::InstallControlHandling(); }
  void EndBatchGuard() override { WindowsConsoleHost::RemoveControlHandling(); }
  // The C runtime's text mode would add a CR to every LF, CR LF rows included.
  void KeepBytesAsWritten(std::FILE* stream) override { _setmode(_fileno(stream), _O_BINARY); }
};

}  // namespace

int RunProgram(const UpdaterProfile& profile, int, char**) {
  WindowsSide side;
  return RunProgramWith(profile, side);
}

}  // namespace updater
