// The new file on a POSIX host under the failures that come from outside the program:
// a file-size limit, a folder moved while it is written, a run killed halfway, two
// runs writing at once, and the owner of the file it replaces.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "emergency_cleanup.h"
#include "failure.h"
#include "files_and_processes.h"
#include "posix_file_system.h"
#include "terminal_restore.h"
#include "test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::FailureOf;
using testing::Listing;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr TemporaryFiles kBothKinds[] = {TemporaryFiles::kUnnamedWhereSupported,
                                         TemporaryFiles::kNamed};

const char* KindName(TemporaryFiles kind) {
  return kind == TemporaryFiles::kNamed ? "named temporary file" : "unnamed where supported";
}

// Runs `child` in a forked process and gives its exit status, or -signal if a signal
// ended it. The child must end with _exit; nothing of the test framework runs there.
int InChild(const std::function<void()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

bool UnnamedFilesWork(const fs::path& directory) {
#if defined(O_TMPFILE)
  const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return access("/proc/self/fd", F_OK) == 0;
#else
  (void)directory;
  return false;
#endif
}

// A file-size limit makes writes fail with EFBIG once SIGXFSZ is ignored, as the
// programs ignore it: the write is then a full disk, and nothing is left.
TEST(PosixOutputFile, AFileSizeLimitIsAFullDisk) {
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFile(dir / "CORVAN.NEW", "older");
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      PosixFileSystem fileSystem(dir.path().string(), kind);
      const std::string bytes(3000, 'x');
      const std::string failure = FailureOf([&] {
        auto file = fileSystem.OpenOutput("corvan.new", nullptr);
        file->Write(bytes.data(), bytes.size());
        file->Write(bytes.data(), bytes.size());
        file->Commit();
      });
      _exit(failure == kDiskFull ? 0 : 1);
    });
    EXPECT_EQ(status, 0) << "1: another failure or none; 3: no limit could be set";
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), "older");
  }
}

// The temporary file lives in the folder itself, not under its path.
TEST(PosixOutputFile, AFolderMovedWhileWrittenKeepsNothingBehind) {
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    fs::create_directory(dir / "NET");
    fs::create_directory(dir / "DONE");
    PosixFileSystem fileSystem(dir.path().string(), kind);
    {
      auto abandoned = fileSystem.OpenOutput("NET\\CORVAN.NEW", nullptr);
      abandoned->Write("half", 4);
      fs::rename(dir / "NET", dir / "MOVED");
    }
    EXPECT_TRUE(Listing(dir / "MOVED").empty());

    auto finished = fileSystem.OpenOutput("DONE\\CORVAN.NEW", nullptr);
    finished->Write("whole", 5);
    fs::rename(dir / "DONE", dir / "MOVED TOO");
    finished->Commit();
    EXPECT_EQ(Listing(dir / "MOVED TOO"), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_EQ(ReadFile(dir / "MOVED TOO" / "CORVAN.NEW"), "whole");

    // The same at signal time, for the file that has a name.
    fs::create_directory(dir / "SIG");
    auto interrupted = fileSystem.OpenOutput("SIG\\CORVAN.NEW", nullptr);
    fs::rename(dir / "SIG", dir / "SIG MOVED");
    RunEmergencyCleanups();
    EXPECT_TRUE(Listing(dir / "SIG MOVED").empty());
  }
}

TEST(PosixOutputFile, ARunKilledHalfwayLeavesNothingWhereTheHostAllows) {
  TempDir dir;
  if (!UnnamedFilesWork(dir.path())) GTEST_SKIP() << "no unnamed temporary files here";
  WriteFile(dir / "CORVAN.NEW", "older");
  const int status = InChild([&] {
    PosixFileSystem fileSystem(dir.path().string());
    auto file = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
    file->Write("half a file", 11);
    raise(SIGKILL);
  });
  EXPECT_EQ(status, -SIGKILL);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
  EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), "older");
}

// Where the temporary file has a name, any signal that ends a run without screens
// removes it first, then ends the process as the signal would have.
TEST(PosixOutputFile, ASignalThatEndsARunWithoutScreensTakesItsNamedFileAlong) {
  std::vector<int> endingSignals = {SIGTERM, SIGUSR1, SIGALRM, SIGXCPU};
#if defined(SIGRTMIN)
  endingSignals.push_back(SIGRTMIN + 1);
#endif
  for (const int signalNumber : endingSignals) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    WriteFile(dir / "CORVAN.NEW", "older");
    const int status = InChild([&] {
      terminal::HandleEndingSignals();
      PosixFileSystem fileSystem(dir.path().string(), TemporaryFiles::kNamed);
      auto file = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
      file->Write("half a file", 11);
      raise(signalNumber);
      _exit(0);  // not reached: the signal ends the child
    });
    EXPECT_EQ(status, -signalNumber);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), "older");
  }
}

// What a dead run left goes the next time a new file is written in its folder; a live
// writer's file, and names that are not ours, stay.
TEST(PosixOutputFile, ALaterRunRemovesWhatDeadRunsLeft) {
  TempDir dir;
  WriteFile(dir / ".conference-update-short.tmp", "not ours: the tag is too short");
  WriteFile(dir / ".hidden", "not ours");
  std::vector<std::string> leftovers;
  for (int run = 0; run < 2; ++run) {
    const int status = InChild([&] {
      PosixFileSystem fileSystem(dir.path().string(), TemporaryFiles::kNamed);
      auto file = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
      file->Write("half a file", 11);
      raise(SIGKILL);
    });
    ASSERT_EQ(status, -SIGKILL);
    const std::vector<std::string> names = Listing(dir.path());
    std::vector<std::string> ours;
    std::copy_if(names.begin(), names.end(), std::back_inserter(ours),
                 [](const std::string& name) { return IsTemporaryName(name); });
    // The second run removed the first one's file before it made its own.
    ASSERT_EQ(ours.size(), 1u) << "run " << run;
    EXPECT_TRUE(leftovers.empty() || leftovers.back() != ours.front());
    leftovers.push_back(ours.front());
  }

  PosixFileSystem live(dir.path().string(), TemporaryFiles::kNamed);
  auto writing = live.OpenOutput("OTHER.NEW", nullptr);
  PosixFileSystem later(dir.path().string());
  auto file = later.OpenOutput("CORVAN.NEW", nullptr);
  const std::vector<std::string> during = Listing(dir.path());
  EXPECT_EQ(during.size(), 3u) << "only the live writer's temporary file is left";
  EXPECT_TRUE(std::count_if(during.begin(), during.end(),
                            [](const std::string& name) { return IsTemporaryName(name); }) == 1);
  file->Write("new", 3);
  file->Commit();
  writing->Write("other", 5);
  writing->Commit();
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{".conference-update-short.tmp",
                                                           ".hidden", "CORVAN.NEW", "OTHER.NEW"}));
  EXPECT_EQ(ReadFile(dir / "OTHER.NEW"), "other");
}

// A sticky shared folder lets root remove anyone's file; a leftover of another user's
// run is still theirs, whoever cleans up.
TEST(PosixOutputFile, TheCleanupRemovesOnlyTheRunningUsersLeftovers) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can leave a file that is another user's";
  constexpr uid_t kOtherUser = 65534;
  const std::string mine = ".conference-update-0a1b2c3d.tmp";
  const std::string theirs = ".conference-update-4e5f6a7b.tmp";
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    WriteFile(dir / mine, "dead run of root");
    WriteFile(dir / theirs, "dead run of another user");
    ASSERT_EQ(chown((dir / theirs).c_str(), kOtherUser, kOtherUser), 0);
    PosixFileSystem fileSystem(dir.path().string(), kind);
    auto file = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
    file->Write("new", 3);
    file->Commit();
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{theirs, "CORVAN.NEW"}));
    EXPECT_EQ(ReadFile(dir / theirs), "dead run of another user");
  }
}

// Two runs writing the same new file at once both succeed; the file is one of them whole.
TEST(PosixOutputFile, TwoWritersAtOnceLeaveOneCompleteResult) {
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    const std::string first(200000, 'a');
    const std::string second(150000, 'b');
    PosixFileSystem one(dir.path().string(), kind);
    PosixFileSystem two(dir.path().string(), kind);
    auto fileOne = one.OpenOutput("CORVAN.NEW", nullptr);
    auto fileTwo = two.OpenOutput("CORVAN.NEW", nullptr);
    fileOne->Write(first.data(), first.size());
    fileTwo->Write(second.data(), second.size());
    fileTwo->Commit();
    fileOne->Commit();
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), first);
  }
}

// A file of many megabytes is handed to the disk in steps while it is written: every
// byte still lands where it was written, through writes of every size.
TEST(PosixOutputFile, AFileOfManyMegabytesKeepsEveryByteWhereItWasWritten) {
  std::string bytes;
  for (std::uint32_t k = 0; bytes.size() < 11 * 1024 * 1024; ++k) {
    bytes += std::to_string(k * 2654435761u) + (k % 7 == 0 ? "\r\n" : ",");
  }
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFile(dir / "CORVAN.NEW", "the old file");
    PosixFileSystem fileSystem(dir.path().string(), kind);
    auto file = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
    for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 7 % 400009) {
      size = std::min(size, bytes.size() - at);
      file->Write(bytes.data() + at, size);
    }
    file->Commit();
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_TRUE(ReadFile(dir / "CORVAN.NEW") == bytes);
  }
}

TEST(PosixOutputFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's to replace";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  for (TemporaryFiles kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFile(dir / "CORVAN.NEW", "older");
    ASSERT_EQ(chown((dir / "CORVAN.NEW").c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod((dir / "CORVAN.NEW").c_str(), 0640), 0);
    PosixFileSystem fileSystem(dir.path().string(), kind);
    auto file = fileSystem.OpenOutput("corvan.new", nullptr);
    file->Write("new", 3);
    file->Commit();
    struct stat info;
    ASSERT_EQ(stat((dir / "CORVAN.NEW").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_EQ(info.st_gid, kOtherGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), "new");
  }
}

// A mark the host keeps on a file or folder (chattr), taken off again when it goes.
class ChangeMark {
 public:
  ChangeMark(const fs::path& path, const char* mark) : path_(path), mark_(mark) {
    set_ = Chattr("+") == 0;
  }
  ~ChangeMark() {
    if (set_) Chattr("-");
  }
  ChangeMark(const ChangeMark&) = delete;
  ChangeMark& operator=(const ChangeMark&) = delete;
  bool set() const { return set_; }

 private:
  int Chattr(const char* sign) const {
    const std::string command = testing::Concat(
        {"chattr ", sign, mark_, " ", testing::ShellQuoted(path_.string()), " 2>/dev/null"});
    return std::system(command.c_str());
  }

  fs::path path_;
  const char* mark_;
  bool set_ = false;
};

// An append-only or immutable folder takes a temporary file but lets it be neither
// renamed nor removed, and an immutable or append-only file cannot be replaced: each
// run would leave a full temporary file behind. Refused before anything is made.
TEST(PosixOutputFile, AMarkThatKeepsTheFileFromItsPlaceIsRefusedBeforeAnythingIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may set append-only and immutable marks";
  struct Case {
    const char* mark;
    bool onTheFolder;
  };
  const Case cases[] = {{"a", true}, {"i", true}, {"a", false}, {"i", false}};
  for (const Case& c : cases) {
    for (TemporaryFiles kind : kBothKinds) {
      SCOPED_TRACE(testing::Concat(
          {"+", c.mark, c.onTheFolder ? " on the folder " : " on the file ", KindName(kind)}));
      TempDir dir;
      WriteFile(dir / "CORVAN.NEW", "older");
      const ChangeMark mark(c.onTheFolder ? dir.path() : dir / "CORVAN.NEW", c.mark);
      if (!mark.set()) GTEST_SKIP() << "chattr +" << c.mark << " fails on " << dir.path();
      PosixFileSystem fileSystem(dir.path().string(), kind);
      EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput("corvan.new", nullptr); }),
                kPermissionDenied);
      if (c.onTheFolder) {
        EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput("FRESH.NEW", nullptr); }),
                  kPermissionDenied);
      }
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"CORVAN.NEW"});
      EXPECT_EQ(ReadFile(dir / "CORVAN.NEW"), "older");
    }
  }
}

TEST(PosixOutputFile, OnlyAnUnmarkedFolderAndAnUnmarkedFileLetTheNewFileInPlace) {
  const ChangeMarks none;
  const ChangeMarks appendOnly{true, false};
  const ChangeMarks immutable{false, true};
  struct Case {
    const char* what;
    ChangeMarks directory;
    std::optional<ChangeMarks> replaced;
    bool allowed;
  };
  const Case cases[] = {
      {"a new file", none, std::nullopt, true},
      {"a replacement", none, none, true},
      {"a new file, append-only folder", appendOnly, std::nullopt, false},
      {"a new file, immutable folder", immutable, std::nullopt, false},
      {"a replacement, append-only folder", appendOnly, none, false},
      {"a replacement, append-only file", none, appendOnly, false},
      {"a replacement, immutable file", none, immutable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CanTakeItsPlace(c.directory, c.replaced ? &*c.replaced : nullptr), c.allowed);
  }
}

TEST(PosixOutputFile, TemporaryNamesAreOnlyOurOwn) {
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {".conference-update-0a1b2c3d.tmp", true},
      {".conference-update-zzzzzzzz.tmp", true},
      {".conference-update-0a1b2c3.tmp", false},
      {".conference-update-0a1b2c3de.tmp", false},
      {".conference-update-0A1B2C3D.tmp", false},
      {".conference-update-0a1b2c3d.tmp~", false},
      {"conference-update-0a1b2c3d.tmp", false},
      {".updater-0a1b2c", false},
      {"CORVAN.NEW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporaryName(c.name), c.ours);
  }
}

}  // namespace
}  // namespace updater
