// The temporary files behind new files: what a run that ended mid-pass leaves is
// removed by the next one, what a live writer holds is not. A second writer is a second
// process of this very program, started with a role in its environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console_host.h"
#include "emergency_cleanup.h"
#include "failure.h"
#include "files_and_processes.h"
#include "windows_file_system.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kRoleVariable[] = "UPDATER_TEST_CHILD";
constexpr char kTargetVariable[] = "UPDATER_TEST_TARGET";
constexpr char kChildBytes[] = "written by the second process\r\n";
constexpr char kParentBytes[] = "written by the first process\r\n";
constexpr DWORD kControlCExit = 0xC000013A;

std::string Variable(const char* name) {
  char value[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void WaitForFile(const fs::path& path) {
  while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The second process: writes a new file beside `target`, says so with a "ready" file,
// then waits to be killed ("hold"), commits once a "go" file appears ("commit"), or
// ends as the control handler and the system's own handling end a run ("control").
[[noreturn]] void RunAsChild(const std::string& role, const fs::path& target) {
  WindowsFileSystem files;
  auto output = files.OpenOutput(target.string(), nullptr);
  output->Write(kChildBytes, sizeof kChildBytes - 1);
  if (role == "control") {
    WindowsConsoleHost::ReleaseForControlEvent(CTRL_C_EVENT);
    ExitProcess(kControlCExit);
  }
  WriteFile(target.parent_path() / "ready", "");
  if (role == "hold") Sleep(INFINITE);
  WaitForFile(target.parent_path() / "go");
  try {
    output->Commit();
  } catch (const Failure&) {
    ExitProcess(2);
  }
  ExitProcess(0);
}

[[maybe_unused]] const bool kNoChild = [] {
  const std::string role = Variable(kRoleVariable);
  if (!role.empty()) RunAsChild(role, Variable(kTargetVariable));
  return true;
}();

class Child {
 public:
  Child(const char* role, const fs::path& target) {
    SetEnvironmentVariableA(kRoleVariable, role);
    SetEnvironmentVariableA(kTargetVariable, target.string().c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info_) != 0;
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    SetEnvironmentVariableA(kTargetVariable, nullptr);
  }
  ~Child() {
    if (!started_) return;
    Kill();
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  void Kill() {
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, INFINITE);
  }
  DWORD ExitCode() {
    WaitForSingleObject(info_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

std::vector<std::string> Temporaries(const fs::path& directory) {
  std::vector<std::string> names = Listing(directory);
  std::erase_if(names,
                [](const std::string& name) { return !name.starts_with(".conference-update-"); });
  return names;
}

void WriteNewFile(const fs::path& target, const char* bytes) {
  WindowsFileSystem files;
  auto output = files.OpenOutput(target.string(), nullptr);
  output->Write(bytes, std::char_traits<char>::length(bytes));
  output->Commit();
}

TEST(WindowsTemporaryFiles, WhatARunKilledMidPassLeftGoesWithTheNextNewFile) {
  TempDir dir;
  const fs::path target = dir / "corvan.new";
  {
    Child killed("hold", target);
    ASSERT_TRUE(killed.started());
    WaitForFile(dir / "ready");
    killed.Kill();
  }
  const std::vector<std::string> left = Temporaries(dir.path());
  ASSERT_EQ(left.size(), 1u);  // a kill leaves it; only a later run can take it away
  WriteFile(dir / ".conference-update-0a1b2c3d.tmp", "left by a power cut");

  WindowsFileSystem files;
  auto output = files.OpenOutput(target.string(), nullptr);
  EXPECT_FALSE(fs::exists(dir / left.front()));
  EXPECT_FALSE(fs::exists(dir / ".conference-update-0a1b2c3d.tmp"));
  output->Write(kParentBytes, sizeof kParentBytes - 1);
  output->Commit();
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"corvan.new", "ready"}));
  EXPECT_EQ(ReadFile(target), kParentBytes);
}

TEST(WindowsTemporaryFiles, TwoLiveWritersOfOneNewFileBothFinish) {
  TempDir dir;
  const fs::path target = dir / "corvan.new";
  Child second("commit", target);
  ASSERT_TRUE(second.started());
  WaitForFile(dir / "ready");
  const std::vector<std::string> held = Temporaries(dir.path());
  ASSERT_EQ(held.size(), 1u);

  WriteNewFile(target, kParentBytes);
  EXPECT_TRUE(fs::exists(dir / held.front()));
  EXPECT_EQ(ReadFile(target), kParentBytes);
  WriteFile(dir / "go", "");
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(ReadFile(target), kChildBytes);  // the later commit wins, whole
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

TEST(WindowsTemporaryFiles, NamesThatOnlyResembleOursAreNeverTouched) {
  TempDir dir;
  const std::vector<std::string> resembling = {
      ".conference-update-abc1234.tmp",    ".conference-update-abcd12345.tmp",
      ".conference-update-ABCD1234.tmp",   ".conference-update-abcd_234.tmp",
      ".conference-update-efgh5678.TMP",   ".CONFERENCE-UPDATE-ijkl9012.tmp",
      ".conference-update-abcd1234.tmp.1", "x.conference-update-abcd1234.tmp",
      "conference-update-abcd1234.tmp",    ".conference-update-.tmp",
  };
  for (const std::string& name : resembling) WriteFile(dir / name, name);
  // Ours by name, but no plain file of a writer: a folder, a read-only file, a link.
  fs::create_directories(dir / ".conference-update-folder00.tmp" / "inside");
  WriteFile(dir / ".conference-update-readonly.tmp", "kept");
  ASSERT_TRUE(SetFileAttributesW((dir / ".conference-update-readonly.tmp").wstring().c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  WriteFile(dir / "precious.cfg", "kept");
  // Wine reports success and makes no link: the link is checked where one was made.
  const std::wstring link = (dir / ".conference-update-linkto00.tmp").wstring();
  const bool linked =
      CreateSymbolicLinkW(link.c_str(), (dir / "precious.cfg").wstring().c_str(), 0) != 0 &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  const std::vector<std::string> before = Listing(dir.path());

  WriteNewFile(dir / "corvan.new", kParentBytes);
  std::vector<std::string> expected = before;
  expected.push_back("corvan.new");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir.path()), expected);
  for (const std::string& name : resembling) EXPECT_EQ(ReadFile(dir / name), name);
  EXPECT_TRUE(fs::exists(dir / ".conference-update-folder00.tmp" / "inside"));
  EXPECT_EQ(ReadFile(dir / "precious.cfg"), "kept");
  if (linked) {
    const DWORD attributes = GetFileAttributesW(link.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  }
  SetFileAttributesW((dir / ".conference-update-readonly.tmp").wstring().c_str(),
                     FILE_ATTRIBUTE_NORMAL);
}

// Ctrl+C and the close event cannot be sent under wine: the second process calls the
// handler's work, then ends as the system's own handling ends it, without unwinding.
TEST(WindowsTemporaryFiles, ControlEventInARunWithoutScreensLeavesNothing) {
  TempDir dir;
  WriteFile(dir / "CORVAN.CFG", "CONF=1\r\n");
  Child interrupted("control", dir / "corvan.new");
  ASSERT_TRUE(interrupted.started());
  EXPECT_EQ(interrupted.ExitCode(), kControlCExit);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.CFG"});
}

// The handler's thread fires the moment the main thread commits, landing before,
// during or after the rename: a commit that reports success keeps its file, one that
// fails leaves nothing, whichever side wins.
TEST(WindowsTemporaryFiles, ControlHandlerRacingACommitNeverTakesACommittedFile) {
  TempDir dir;
  const fs::path target = dir / "corvan.new";
  std::atomic<int> fire{0};
  std::atomic<bool> stop{false};
  std::thread handler([&] {
    for (int seen = 0; !stop;) {
      if (fire.load() == seen) continue;
      seen = fire.load();
      // From at once to a few milliseconds later, a different delay each round.
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::microseconds(seen % 40 * 100);
      while (std::chrono::steady_clock::now() < until) {
      }
      RunEmergencyCleanups();
    }
  });
  for (int round = 1; round <= 200 && !HasFailure(); ++round) {
    bool reported = false;
    {
      WindowsFileSystem files;
      auto output = files.OpenOutput(target.string(), nullptr);
      output->Write(kParentBytes, sizeof kParentBytes - 1);
      fire.store(round);
      try {
        output->Commit();
        reported = true;
      } catch (const Failure&) {
        // The handler came first: the file is to go.
      }
    }
    EXPECT_EQ(fs::exists(target), reported) << "round " << round;
    if (reported) {
      EXPECT_EQ(ReadFile(target), kParentBytes) << "round " << round;
    }
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{}) << "round " << round;
    fs::remove(target);
  }
  stop = true;
  handler.join();
}

}  // namespace
}  // namespace updater
