// A real terminal with real key events: the program in xterm on a virtual X display of
// its own, typed at through the X server (xdotool's XTEST events), so the bytes it reads
// are the ones xterm sends for each key, in the keypad mode the program chose. xterm's
// log of what the program wrote tells when the program is up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cp437.h"
#include "program_samples.h"
#include "test_support.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::ProgramSample;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr auto kPatience = std::chrono::seconds(20);

bool OnPath(const std::string& program) {
  std::stringstream directories(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (access((fs::path(directory.empty() ? "." : directory) / program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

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

// Xvfb on a display number it picks itself (free whatever else runs), xterm on it.
class XtermRun {
 public:
  XtermRun(const std::string& program, const fs::path& work) {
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
    terminal_.emplace(std::vector<std::string>{"xterm", "-geometry", "80x25+0+0", "-xrm",
                                               "XTerm*cursorBlink: false", "-l", "-lf",
                                               (control_ / "screen.log").string(), "-e", "sh", "-c",
                                               Script(binary, work)},
                      control_ / "xterm.log");
    if (!terminal_->started()) {
      error_ = "xterm did not start";
      return;
    }
    // The window must exist and have the keyboard before any key is sent.
    if (Run({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--class", "xterm",
             "windowfocus", "--sync", "%1"},
            control_ / "xdotool.log") != 0) {
      error_ = "no xterm window to type at: " + FileText(control_ / "xdotool.log") +
               FileText(control_ / "xterm.log");
      return;
    }
    started_ = true;
  }
  ~XtermRun() {
    terminal_.reset();
    server_.reset();
    unsetenv("DISPLAY");
  }
  XtermRun(const XtermRun&) = delete;
  XtermRun& operator=(const XtermRun&) = delete;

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

  // What the program has written to the terminal so far, as xterm logged it.
  std::string Screen() const { return FileText(control_ / "screen.log"); }
  bool Shows(std::string_view glyphs) const {
    return Screen().find(GlyphsToUtf8(glyphs)) != std::string::npos;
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
  std::string Script(const std::string& binary, const fs::path& work) const {
    const std::string c = control_.path().string() + "/";
    return "cd " + ShellQuoted(work.string()) +
           " || exit 1; unset COLORTERM; "
           "ask() { s=$(stty -g); stty raw -echo min 0 time 5; "
           "printf '\\033P$q q\\033\\\\\\033[?1$p'; "
           "dd bs=256 count=1 iflag=fullblock of=\"$1\" 2>/dev/null; stty \"$s\"; }; "
           "stty -g > " +
           ShellQuoted(c + "before") + "; ask " + ShellQuoted(c + "looks-before") + "; " +
           ShellQuoted(binary) + " 2> " + ShellQuoted(c + "stderr") + "; echo $? > " +
           ShellQuoted(c + "status") + "; ask " + ShellQuoted(c + "looks-after") + "; stty -g > " +
           ShellQuoted(c + "after") + "; exec sleep 600";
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

class XtermEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "xdotool"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not on PATH, so there is no xterm to type at";
    }
  }
};

// The directory is typed with mistakes and mended with the editing keys, each of which,
// lost or taken for another key, would leave other text: a run that finds the directory
// needed every key right. Then the whole run, and the terminal as it was.
TEST_F(XtermEndToEnd, EditingKeysMendTheFieldAndAWholeRunLeavesTheTerminalAsFound) {
  const ProgramSample sample = testing::ProgramSamples().front();
  const UpdaterProfile& profile = *sample.profile;
  TempDir work;
  WriteFile(work / "UPDATE.DAT", sample.map);
  WriteFile(work / sample.inputName, sample.input);
  const std::string directory = work.path().string();
  ASSERT_LE(directory.size(), 60u) << "the field holds 68 characters";

  XtermRun run(sample.name, work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(WaitUntil([&] { return run.Shows(profile.backdropTitle) || run.Ended(); }))
      << "no intro; the program wrote: " << Printable(run.Screen());
  ASSERT_FALSE(run.Ended()) << "status " << run.Control("status") << run.Control("stderr");
  run.Keys({"Return"});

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

  const fs::path output = work / sample.outputName;
  ASSERT_TRUE(WaitUntil([&] {
    return run.Ended() || (fs::exists(output) && run.Shows(profile.savedMessage));
  })) << "the mended directory was not taken; the program wrote: "
      << Printable(
             run.Screen().substr(run.Screen().size() > 3000 ? run.Screen().size() - 3000 : 0));
  ASSERT_FALSE(run.Ended()) << "status " << run.Control("status") << run.Control("stderr");
  EXPECT_EQ(ReadFile(output), sample.expected);
  EXPECT_EQ(ReadFile(work / sample.inputName), sample.input);

  run.Keys({"Return"});
  ASSERT_TRUE(WaitUntil([&] { return run.Ended(); })) << "the program did not end";
  EXPECT_EQ(run.Control("status"), "0\n") << run.Control("stderr");
  EXPECT_EQ(run.Control("stderr"), "");
  EXPECT_EQ(run.Control("after"), run.Control("before"));
  EXPECT_TRUE(run.Shows(profile.exitTitle));
  // xterm answered before the run: a steady block, normal cursor keys; and so after it.
  EXPECT_EQ(Printable(run.Control("looks-before")), Printable("\x1bP1$r2 q\x1b\\\x1b[?1;2$y"));
  EXPECT_EQ(Printable(run.Control("looks-after")), Printable(run.Control("looks-before")));
}

}  // namespace
}  // namespace updater
