#include "terminal_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "console.h"
#include "posix_file_system.h"
#include "terminal_host.h"
#include "update_flow.h"

namespace updater {

namespace {

constexpr int kNoTerminal = 1;
constexpr int kUncaught = 255;

// The program's name as its executable is called: the module name, lower case.
std::string ProgramName(const UpdaterProfile& profile) {
  std::string name;
  for (char c : profile.moduleName) {
    if (c == ' ') break;
    name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name.empty() ? "updater" : name;
}

void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

}  // namespace

int UpdateFlow(const UpdaterProfile& profile) {
  // Past a file-size limit a write then fails with EFBIG, a full disk to the flow,
  // instead of the signal ending the program.
  signal(SIGXFSZ, SIG_IGN);
  const std::string program = ProgramName(profile);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Complain(program, "standard input and output must be a terminal");
    return kNoTerminal;
  }
  // A terminal that cannot tell its size is taken to be the PC's 80x25.
  const TerminalSize size = TerminalHost::QuerySize(STDOUT_FILENO).value_or(TerminalSize{});
  if (!Fits(size)) {
    Complain(program, "the terminal must be at least " + std::to_string(kColumns) + " x " +
                          std::to_string(kRows) + " (columns x rows); it is " +
                          std::to_string(size.columns) + " x " + std::to_string(size.rows));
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

}  // namespace updater
