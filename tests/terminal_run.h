#pragma once
// A program run on a terminal as the end-to-end tests drive it: a tmux server of its own
// with one pane of a fixed size, keys sent with send-keys, the pane read back with
// capture-pane and polled until it shows what a test waits for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files_and_processes.h"
#include "pane_capture.h"

namespace updater::testing {

// Long enough for wine to bring up a program on a busy machine.
inline constexpr auto kPatience = std::chrono::seconds(20);
inline constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The whole of a file, or nothing while it does not exist or its last line is unfinished.
inline std::optional<std::string> CompleteFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || text.back() != '\n') return std::nullopt;
  return text;
}

// Each test's run says how its program starts and calls Start; the pane, the waits and
// the records are the same for all.
class TerminalRun {
 public:
  ~TerminalRun() {
    if (!started_) return;
    Tmux({"kill-server"});
    // The server leaves its socket behind.
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Named keys (Enter, Escape, Home, C-Left, IC, F1, ...), one after the other.
  void Keys(std::initializer_list<std::string> names) {
    std::vector<std::string> args = {"send-keys", "-t", "run"};
    args.insert(args.end(), names.begin(), names.end());
    Tmux(args);
  }
  // Text typed as it stands, never taken for key names.
  void Type(const std::string& text) { Tmux({"send-keys", "-t", "run", "-l", text}); }

  Pane Glyphs() { return Shot(false); }
  Pane Styled() { return Shot(true); }

  // Polls the pane until `check` holds; on failure the last picture is in the message.
  ::testing::AssertionResult WaitFor(const std::string& what,
                                     const std::function<bool(const Pane&)>& check,
                                     bool styled = false) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const Pane pane = Shot(styled);
      if (check(pane)) return ::testing::AssertionSuccess();
      // A program that has ended will show nothing new, but its last frame may have come
      // just before the end.
      const bool ended = CompleteFile(control_ / "status").has_value();
      if (ended && check(Shot(styled))) return ::testing::AssertionSuccess();
      if (ended || std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << (ended ? "the program ended" : "timed out") << " waiting for " << what
               << "; status: " << Control("status") << "; stderr: " << Control("stderr")
               << "\nthe pane shows:\n"
               << pane.Dump();
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  // The exit status once the program has ended and the terminal settings are recorded.
  std::optional<int> WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto status = CompleteFile(control_ / "status");
      if (status && CompleteFile(control_ / "after")) {
        if (status->rfind("exit=", 0) != 0) return std::nullopt;
        return std::stoi(status->substr(5));
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
  }

  // One of the shell's records: "status", "stderr", "before" or "after".
  std::string Control(const std::string& name) const {
    std::error_code error;
    if (!std::filesystem::exists(control_ / name, error)) return "(none)";
    return ReadFile(control_ / name);
  }
  // The terminal's settings, as `stty -g` gives them, before the program and after it.
  std::string SettingsBefore() const { return Control("before"); }
  std::string SettingsAfter() const { return Control("after"); }
  // The settings of the pane's terminal right now, read from outside.
  std::string SettingsNow() {
    const std::string tty = Query("#{pane_tty}");
    return RunCommand({"stty", "-F", tty, "-g"}).output;
  }
  // The pane's shell, whose only child is the program while it runs.
  pid_t ShellPid() { return static_cast<pid_t>(std::stol(Query("#{pane_pid}"))); }

  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    Tmux({"resize-window", "-t", "run", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  std::string Size() { return Query("#{pane_width}x#{pane_height}"); }
  // The cursor keys' mode and the keypad's: "1" each for transmit (application) mode.
  std::string KeypadModes() { return Query("#{keypad_cursor_flag}#{keypad_flag}"); }

 protected:
  TerminalRun(int columns, int rows) : columns_(columns), rows_(rows) {
    static int runs = 0;
    socket_ = "updater-run-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  }

  // Runs `command`, shell commands the last of which starts the program, in `work` in a
  // new pane; the terminal's settings are recorded around it, its status and stderr too.
  void Start(const std::filesystem::path& work, const std::string& command) {
    const std::string control = control_.path().string();
    const std::string script = Concat({"cd ", ShellQuoted(work.string()), " || exit 1; stty -g > ",
                                       ShellQuoted(control + "/before"), "; { ", command, "; } 2> ",
                                       ShellQuoted(control + "/stderr"), "; echo \"exit=$?\" > ",
                                       ShellQuoted(control + "/status"), "; stty -g > ",
                                       ShellQuoted(control + "/after"), "; exec sleep 120"});
    const CommandResult started =
        Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "run", "-x", std::to_string(columns_),
              "-y", std::to_string(rows_), "sh", "-c", script});
    if (started.status != 0) {
      error_ = "tmux new-session failed: " + started.output;
      return;
    }
    started_ = true;
    socketPath_ = Query("#{socket_path}");
  }
  // The run cannot start: started() stays false and error() says why.
  void Refuse(const std::string& error) { error_ = error; }

 private:
  CommandResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return RunCommand(std::move(args));
  }

  std::string Query(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", "-t", "run", format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  Pane Shot(bool styled) {
    std::istringstream state(
        Query("#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on} #{pane_width} "
              "#{pane_height}"));
    int x = -1, y = -1, shown = 0, alternate = 0, width = columns_, height = rows_;
    state >> x >> y >> shown >> alternate >> width >> height;
    std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "run"};
    if (styled) args.push_back("-e");
    Pane pane = ParseCapture(Tmux(args).output, width, height);
    pane.cursorRow = y + 1;
    pane.cursorColumn = x + 1;
    pane.cursorVisible = shown != 0;
    pane.alternateScreen = alternate != 0;
    return pane;
  }

  int columns_;
  int rows_;
  std::string socket_;
  std::string socketPath_;
  TempDir control_;  // the shell's records: settings before and after, status, stderr
  bool started_ = false;
  std::string error_;
};

}  // namespace updater::testing
