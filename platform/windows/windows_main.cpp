/*
 * Checks that standard input and output are a console of sufficient size, takes that console over,
 * runs the update flow on it and gives it back before returning an exit status. The checks come
 * before the host starts, so a refusal there has nothing to restore. ConsoleLost and standard
 * exceptions from the run become a status here.
 */
#include "windows_main.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "console.h"
#include "console_host.h"
#include "update_flow.h"
#include "windows_file_system.h"

namespace updater {

namespace {

constexpr int kNoConsole = 1;
constexpr int kConsoleLost = 129;  // as a POSIX terminal's hang-up reports it
constexpr int kUncaught = 255;

// The program's name as its executable is called: the module name, lower case.
std::string ProgramName(const UpdaterProfile& profile) {
  std::string name;
  // Stopping at the first space drops the padding: "BRIMO   " gives "brimo".
  for (char c : profile.moduleName) {
    if (c == ' ') break;
    name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name.empty() ? "updater" : name;
}

void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
  std::fflush(stderr);
}

// GetConsoleMode fails for a handle that is not a console, so input or output redirected to a file
// or pipe gives false.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

int RunProgram(const UpdaterProfile& profile, int argc, char** argv) {
  (void)argc;
  (void)argv;
  const std::string program = ProgramName(profile);
  if (!IsConsole(STD_INPUT_HANDLE) || !IsConsole(STD_OUTPUT_HANDLE)) {
    Complain(program, "standard input and output must be a terminal");
    return kNoConsole;
  }
  const BufferSize size = WindowsConsoleHost::QueryWindow().value_or(BufferSize{});
  if (!FitsWindow(size)) {
    Complain(program, "the terminal must be at least " + std::to_string(kColumns) + " x " +
                          std::to_string(kRows) + " (columns x rows); it is " +
                          std::to_string(size.columns) + " x " + std::to_string(size.rows));
    return kNoConsole;
  }
  WindowsConsoleHost host;
  if (!host.Start()) {
    Complain(program, "cannot take over the terminal");
    return kNoConsole;
  }
  // Stays 255 when a standard exception ends the run, since that handler only saves the text.
  int status = kUncaught;
  std::string uncaught;
  try {
    WindowsFileSystem fileSystem;
    Console console(host);
    status = UpdateFlow(profile, console, fileSystem);
  } catch (const ConsoleLost&) {
    status = kConsoleLost;
  } catch (const std::exception& error) {
    uncaught = error.what();
  }
  // Comes before Complain, so that the message is not written while the host still holds the
  // terminal.
  host.Restore();
  if (!uncaught.empty()) Complain(program, uncaught);
  return status;
}

}  // namespace updater
