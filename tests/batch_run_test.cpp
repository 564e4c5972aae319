// The run without screens over a real directory, with the failures that are hard to
// cause for real injected: each reaches the failure trap's line, names what failed,
// and leaves the directory as it was.

#include "batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "files_and_processes.h"
#include "posix_file_system.h"
#include "profiles.h"
#include "test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::MapBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Streams {
  std::string out;
  std::string error;
  BatchStreams Get() {
    return {[this](std::string_view text) { out += text; },
            [this](std::string_view text) { error += text; },
            [](std::string_view text) { return std::string(text); }};
  }
};

// A file long enough that its reading and writing take several buffers.
std::string LongFile() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += i % 2 ? "CONF=12\r\n" : "; an ordinary line\r\n";
  return text;
}

TEST(BatchRun, AFailureDuringThePassIsTheTrapsLineWithWhatFailed) {
  struct Case {
    const char* what;
    BatchMode mode;
    std::function<void(FaultyFileSystem&)> arm;
    std::string error;
  };
  const Case cases[] = {
      {"the disk fills up", BatchMode::kUpdate,
       [](FaultyFileSystem& f) { f.FailWritesAfter(1000); },
       "pelk: .: Path Not Found! (Disk full)\n"},
      {"the new file cannot be stored", BatchMode::kUpdate,
       [](FaultyFileSystem& f) { f.FailCommit("Disk-media error"); },
       "pelk: .: Path Not Found! (Disk-media error)\n"},
      {"the file to update cannot be read to its end", BatchMode::kUpdate,
       [](FaultyFileSystem& f) { f.FailReadsAfter("A.CFG", 20000, "Device I/O error"); },
       "pelk: .: Path Not Found! (Device I/O error)\n"},
      {"the preview cannot read it either", BatchMode::kPreview,
       [](FaultyFileSystem& f) { f.FailReadsAfter("A.CFG", 20000, "Device I/O error"); },
       "pelk: .: Path Not Found! (Device I/O error)\n"},
      {"the map cannot be opened", BatchMode::kPreview,
       [](FaultyFileSystem& f) { f.FailOpenInput("UPDATE.DAT", "Permission denied"); },
       "pelk: .: Path Not Found! (Permission denied)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    WriteFile(work / "UPDATE.DAT", MapBytes({{12, 7}}));
    WriteFile(work / "A.CFG", LongFile());
    const std::vector<std::string> before = Listing(work.path());
    PosixFileSystem real(work.path().string(), TemporaryFiles::kNamed);
    FaultyFileSystem files(real);
    c.arm(files);
    Streams streams;
    EXPECT_EQ(RunBatch(kPellixProfile, files, c.mode, ".", "A.CFG", streams.Get()), 1);
    EXPECT_EQ(streams.error, c.error);
    // A preview may have printed part of its diff; a batch run prints no summary.
    if (c.mode == BatchMode::kUpdate) {
      EXPECT_EQ(streams.out, "");
    }
    EXPECT_EQ(Listing(work.path()), before);
    EXPECT_EQ(ReadFile(work / "A.CFG"), LongFile());
  }
}

// The look-ahead of the preview reads the file a second time; both readings see the
// same lines, so a long run of changes comes out as one hunk with the right count.
TEST(BatchRun, APreviewOfALongFileCountsItsHunkFromASecondReading) {
  TempDir work;
  WriteFile(work / "UPDATE.DAT", MapBytes({{12, 7}}));
  WriteFile(work / "A.CFG", LongFile());
  PosixFileSystem files(work.path().string(), TemporaryFiles::kNamed, NameStyle::kHost);
  Streams streams;
  ASSERT_EQ(RunBatch(kPellixProfile, files, BatchMode::kPreview, ".", "A.CFG", streams.Get()), 0);
  EXPECT_EQ(streams.error, "");
  EXPECT_TRUE(streams.out.starts_with("--- ./A.CFG\n+++ ./Pellix.new\n@@ -1,4000 +1,4000 @@\n"))
      << streams.out.substr(0, 200);
  EXPECT_EQ(std::count(streams.out.begin(), streams.out.end(), '\n'), 3 + 4000 + 2000);
}

// A directory too long for the screen's file-name field is no limit here.
TEST(BatchRun, ALongDirectoryIsTakenAsTheFileSystemTakesIt) {
  TempDir work;
  const std::string deep(70, 'd');
  WriteFile(work / "UPDATE.DAT", MapBytes({{12, 7}}));
  WriteFile(work / deep / "A.CFG", "CONF=12\r\n");
  PosixFileSystem files(work.path().string());
  Streams streams;
  EXPECT_EQ(RunBatch(kPellixProfile, files, BatchMode::kUpdate, deep, "A.CFG", streams.Get()), 0);
  EXPECT_EQ(streams.error, "");
  EXPECT_EQ(ReadFile(work / deep / "Pellix.new"), "CONF=7\r\n");
}

}  // namespace
}  // namespace updater
