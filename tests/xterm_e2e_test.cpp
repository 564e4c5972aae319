// Real terminals with real key events: the program in xterm (and urxvt, st, GNU screen
// and pterm where they are installed) on a virtual X display of its own, typed at through
// the X server (xdotool's XTEST events), so the bytes it reads are the ones the terminal
// sends for each key, in the keypad mode the program chose.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cp437.h"
#include "files_and_processes.h"
#include "program_samples.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::OnPath;
using testing::ProgramSample;
using testing::ReadFile;
using testing::ShellQuoted;
using testing::TempDir;
using testing::WriteFile;

constexpr auto kPatience = std::chrono::seconds(20);

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls until `done` holds or the patience runs out.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A child process, ended with SIGTERM (then SIGKILL) and reaped when it goes out of scope.
class Child {
 public:
  // Standard input from /dev/null, standard output and error to `output`; `extra`, when
  // given, becomes descriptor 3.
  Child(std::vector<std::string> argv, const fs::path& output, int extra = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 3);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// Runs a short command to its end; its exit status, or -1.
int Run(const std::vector<std::string>& argv, const fs::path& output) {
  std::string command;
  for (const std::string& arg : argv) command += ShellQuoted(arg) + " ";
  const int status =
      std::system((command + ">> " + ShellQuoted(output.string()) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One terminal to run the program in: its command around the user's shell commands.
struct XTerminal {
  const char* name;
  std::vector<std::string> programs;  // what must be on PATH
  std::vector<std::string> (*command)(const std::string& shell, const fs::path& control);
  const char* windowClass;
  bool reportsItself;       // answers DECRQSS and DECRQM, so the cursor can be compared
  const char* environment;  // shell commands run before the program
};

void PrintTo(const XTerminal& terminal, std::ostream* out) {
  *out << terminal.name;
}

std::vector<std::string> InXterm(const std::string& shell, const fs::path&) {
  return {"xterm", "-geometry", "80x25+0+0", "-xrm", "XTerm*cursorBlink: false",
          "-e",    "sh",        "-c",        shell};
}
std::vector<std::string> InUrxvt(const std::string& shell, const fs::path&) {
  return {"urxvt", "-geometry", "80x25+0+0", "-e", "sh", "-c", shell};
}
std::vector<std::string> InSt(const std::string& shell, const fs::path&) {
  return {"st", "-g", "80x25+0+0", "-e", "sh", "-c", shell};
}
std::vector<std::string> InPterm(const std::string& shell, const fs::path&) {
  return {"pterm", "-geometry", "80x25+0+0", "-e", "sh", "-c", shell};
}
// PuTTY's other way with Ctrl and the arrows: xterm's strings, but only out of the cursor
// keys' application mode. It reads its settings from the home directory the run sets.
std::vector<std::string> InPtermXtermStyle(const std::string& shell, const fs::path& control) {
  fs::create_directories(control / ".putty" / "sessions");
  WriteFile(control / ".putty" / "sessions" / "Default%20Settings", "ShiftedArrowKeys=1\n");
  return InPterm(shell, control);
}
std::vector<std::string> InScreenInXterm(const std::string& shell, const fs::path& control) {
  // Without autodetach screen would outlive its window, and the program with it.
  WriteFile(control / "screenrc", "startup_message off\nautodetach off\n");
  return {"xterm", "-geometry", "80x25+0+0", "-e", "screen", "-c", (control / "screenrc").string(),
          "sh",    "-c",        shell};
}

std::string ShownName(const ::testing::TestParamInfo<XTerminal>& param) {
  std::string name = param.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Xvfb on a display number it picks itself (free whatever else runs), the terminal on it.
class XRun {
 public:
  XRun(const XTerminal& terminal, const std::string& program, const fs::path& work) {
    int ends[2];
    if (pipe(ends) != 0) {
      error_ = "cannot make a pipe";
      return;
    }
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                             "-screen", "0", "1024x768x24"},
                    control_ / "xvfb.log", ends[1]);
    close(ends[1]);
    const std::optional<std::string> display = ReadDisplay(ends[0]);
    close(ends[0]);
    if (!display) {
      error_ = "Xvfb did not start: " + FileText(control_ / "xvfb.log");
      return;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // Only the settings given here: no user resources from the home directory.
    setenv("XENVIRONMENT", "/dev/null", 1);
    setenv("HOME", control_.path().c_str(), 1);
    const std::string binary = std::string(UPDATER_BIN_DIR) + "/" + program;
    terminal_.emplace(terminal.command(Script(binary, work, terminal.environment), control_.path()),
                      control_ / "terminal.log");
    // The window must exist and have the keyboard before any key is sent.
    if (Run({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--class",
             terminal.windowClass, "windowfocus", "--sync", "%1"},
            control_ / "xdotool.log") != 0) {
      error_ = "no window to type at: " + FileText(control_ / "xdotool.log") +
               FileText(control_ / "terminal.log");
      return;
    }
    started_ = true;
  }
  ~XRun() {
    terminal_.reset();
    server_.reset();
    unsetenv("DISPLAY");
  }
  XRun(const XRun&) = delete;
  XRun& operator=(const XRun&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Key names as xdotool knows them: Home, ctrl+Left, Insert, BackSpace, Return, ...
  void Keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(Run(args, control_ / "xdotool.log"), 0) << FileText(control_ / "xdotool.log");
  }
  void Type(const std::string& text) {
    EXPECT_EQ(Run({"xdotool", "type", "--delay", "40", text}, control_ / "xdotool.log"), 0)
        << FileText(control_ / "xdotool.log");
  }

  // The program has taken the terminal: its line discipline is in raw mode, so keys
  // typed from now on reach it as typed.
  bool ProgramHasTheTerminal() const {
    if (Control("starting").empty()) return false;
    std::string tty = Control("tty");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    const fs::path settings = control_ / "settings-now";
    return Run({"stty", "-F", tty, "-a"}, settings) == 0 &&
           FileText(settings).find(" -icanon") != std::string::npos;
  }
  std::string Control(const std::string& name) const { return FileText(control_ / name); }
  bool Ended() const { return Control("after").find('\n') != std::string::npos; }

 private:
  static std::optional<std::string> ReadDisplay(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (number.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable = {fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char buffer[16];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    number.erase(number.find('\n'));
    return number;
  }

  // The user's side: the settings, the cursor style and the cursor keys' mode before and
  // after the program (DECRQSS and DECRQM, read raw until the terminal falls silent).
  std::string Script(const std::string& binary, const fs::path& work,
                     const std::string& environment) const {
    const std::string c = control_.path().string() + "/";
    return "cd " + ShellQuoted(work.string()) + " || exit 1; unset COLORTERM; " + environment +
           " tty > " + ShellQuoted(c + "tty") +
           "; ask() { s=$(stty -g); stty raw -echo min 0 time 5; "
           "printf '\\033P$q q\\033\\\\\\033[?1$p'; "
           "dd bs=256 count=1 iflag=fullblock of=\"$1\" 2>/dev/null; stty \"$s\"; }; "
           "stty -g > " +
           ShellQuoted(c + "before") + "; ask " + ShellQuoted(c + "looks-before") + "; echo > " +
           ShellQuoted(c + "starting") + "; " + ShellQuoted(binary) + " 2> " +
           ShellQuoted(c + "stderr") + "; echo $? > " + ShellQuoted(c + "status") + "; ask " +
           ShellQuoted(c + "looks-after") + "; stty -g > " + ShellQuoted(c + "after") +
           "; exec sleep 600";
  }

  TempDir control_;
  std::optional<Child> server_;
  std::optional<Child> terminal_;
  bool started_ = false;
  std::string error_;
};

std::string Printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\x1b') {
      shown += "\\E";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      shown += "\\x" + std::to_string(static_cast<unsigned char>(c));
    } else {
      shown += c;
    }
  }
  return shown;
}

class RealTerminal : public ::testing::TestWithParam<XTerminal> {
 protected:
  void SetUp() override {
    std::vector<std::string> needed = {"Xvfb", "xdotool"};
    needed.insert(needed.end(), GetParam().programs.begin(), GetParam().programs.end());
    for (const std::string& tool : needed) {
      if (!OnPath(tool))
        GTEST_SKIP() << tool << " is not on PATH, so there is no " << GetParam().name
                     << " to type at";
    }
  }
};

// The directory is typed with mistakes and mended with the editing keys, each of which,
// lost or taken for another key, would leave other text: a run that finds the directory
// needed every key right. Then the whole run, and the terminal as it was.
TEST_P(RealTerminal, EditingKeysMendTheFieldAndAWholeRunLeavesTheTerminalAsFound) {
  const ProgramSample sample = testing::ProgramSamples().front();
  TempDir work;
  WriteFile(work / "UPDATE.DAT", sample.map);
  WriteFile(work / sample.inputName, sample.input);
  const std::string directory = work.path().string();
  ASSERT_LE(directory.size(), 60u) << "the field holds 68 characters";

  XRun run(GetParam(), sample.name, work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(WaitUntil([&] { return run.ProgramHasTheTerminal() || run.Ended(); }))
      << "the program never took the terminal";
  ASSERT_FALSE(run.Ended()) << "status " << run.Control("status") << run.Control("stderr");
  run.Keys({"Return"});  // past the intro

  run.Type("k " + directory + " zz");  // overwrite mode; the edit position is past "zz"
  run.Keys({"ctrl+Left",               // to the "zz"
            "Delete", "Delete",        // "k <dir> "
            "BackSpace",               // "k <dir>", the blank overwritten
            "Home", "ctrl+Right",      // on the directory's first character
            "Insert",                  // insert mode
            "BackSpace", "BackSpace",  // "<dir>", the rest pulled left each time
            "Insert",                  // overwrite mode
            "End"});                   // one past the directory's end
  run.Type(" ");                       // a blank there changes nothing
  run.Keys({"Return"});
  run.Type(sample.inputName);
  run.Keys({"Return"});

  // The new file appears whole, just before the final screen.
  const fs::path output = work / sample.outputName;
  ASSERT_TRUE(WaitUntil([&] { return run.Ended() || fs::exists(output); }))
      << "the mended directory or the file name was not taken";
  ASSERT_FALSE(run.Ended()) << "status " << run.Control("status") << run.Control("stderr");
  EXPECT_EQ(ReadFile(output), sample.expected);
  EXPECT_EQ(ReadFile(work / sample.inputName), sample.input);

  run.Keys({"Return"});  // the final screen's any key
  ASSERT_TRUE(WaitUntil([&] { return run.Ended(); })) << "the program did not end";
  EXPECT_EQ(run.Control("status"), "0\n") << run.Control("stderr");
  EXPECT_EQ(run.Control("stderr"), "");
  EXPECT_EQ(run.Control("after"), run.Control("before"));
  if (GetParam().reportsItself) {
    // Asked before the run: a steady block and normal cursor keys; the same after it.
    EXPECT_EQ(Printable(run.Control("looks-before")), Printable("\x1bP1$r2 q\x1b\\\x1b[?1;2$y"));
    EXPECT_EQ(Printable(run.Control("looks-after")), Printable(run.Control("looks-before")));
  }
}

// st sends other strings for Insert, Delete and Home in its normal keypad mode, which
// it stays in when no description is found for TERM. GNU screen stands between xterm
// and the program with its own key and screen handling. pterm is PuTTY's terminal with
// PuTTY's keyboard, whose Ctrl swaps the arrows' two forms by default.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RealTerminal,
    ::testing::Values(
        XTerminal{"xterm", {"xterm"}, InXterm, "xterm", true, ""},
        XTerminal{"urxvt", {"urxvt"}, InUrxvt, "urxvt", false, ""},
        XTerminal{"st", {"st"}, InSt, "st", false, ""},
        XTerminal{"st in its normal keypad mode",
                  {"st"},
                  InSt,
                  "st",
                  false,
                  "export TERM=no-such-terminal;"},
        XTerminal{"GNU screen in xterm", {"xterm", "screen"}, InScreenInXterm, "xterm", false, ""},
        XTerminal{"pterm", {"pterm"}, InPterm, "pterm", false, ""},
        XTerminal{"pterm with xterm-style Ctrl+arrows",
                  {"pterm"},
                  InPtermXtermStyle,
                  "pterm",
                  false,
                  ""}),
    ShownName);

}  // namespace
}  // namespace updater
