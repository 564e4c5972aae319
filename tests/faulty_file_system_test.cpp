/*
 * Checks that a wrapper around a real file system passes calls through until a fault is set, and
 * then fails the operation which that fault names. The fixture puts two files in a temporary
 * directory and stacks the wrapper on a POSIX file system over it. The tests set a fault on the
 * wrapper, act through it, and then read the host files directly, so the result on disk is judged
 * apart from the code under test. They also hold that output dropped without a successful Commit
 * leaves the earlier file as it was.
 */
#include "faulty_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "files_and_processes.h"
#include "posix_file_system.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::FailureOf;
using testing::kNoFailure;

namespace fs = std::filesystem;

// A real temporary directory holding a few files, removed afterwards.
class FaultyFileSystemTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so root_ already names the new directory. Later
  // tests count these bytes: 8 in UPDATE.DAT and 16 in CORVAN.CFG.
  FaultyFileSystemTest() {
    WriteHostFile("UPDATE.DAT", "12345678");
    WriteHostFile("CORVAN.CFG", "conference lines");
    real_ = std::make_unique<PosixFileSystem>(root_);
    faulty_ = std::make_unique<FaultyFileSystem>(*real_);
  }
  void WriteHostFile(const std::string& name, const std::string& bytes) {
    testing::WriteFile(root_ + "/" + name, bytes);
  }
  // Reads past both file systems. The "<missing>" answer keeps an absent file apart from an empty
  // one.
  std::string ReadHostFile(const std::string& name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Declaration order matters: root_ is taken from dir_, and destruction runs in reverse, so the
  // wrapper goes before the file system it was built on.
  testing::TempDir dir_;
  std::string root_ = dir_.path().string();
  std::unique_ptr<PosixFileSystem> real_;
  std::unique_ptr<FaultyFileSystem> faulty_;
};

// Reads to the end, giving the bytes and the message of a failure that stopped it.
struct Reading {
  std::string bytes;
  std::string failure;
};

// Three bytes at a time lets a fault fall inside a read as well as between two reads. Only bytes
// that Read returned are kept.
Reading ReadUntilFailure(InputFile& file) {
  Reading reading;
  char buffer[3];
  try {
    while (std::size_t count = file.Read(buffer, sizeof buffer))
      reading.bytes.append(buffer, count);
  } catch (const Failure& failure) {
    reading.failure = failure.message();
  }
  return reading;
}

TEST_F(FaultyFileSystemTest, WithoutFaultsPassesEverythingThrough) {
  EXPECT_EQ(faulty_->CurrentDirectory(), real_->CurrentDirectory());
  EXPECT_TRUE(faulty_->HasOrdinaryFile("*.CFG"));
  EXPECT_FALSE(faulty_->HasOrdinaryFile("*.TXT"));
  auto input = faulty_->OpenInput("corvan.cfg");
  EXPECT_EQ(input->Length(), 16u);
  EXPECT_EQ(ReadUntilFailure(*input).bytes, "conference lines");
  EXPECT_EQ(FailureOf([&] { faulty_->OpenInput("MISSING.CFG"); }), kFileNotFound);
  auto output = faulty_->OpenOutput("CORVAN.NEW", nullptr);
  output->Write("new", 3);
  output->Commit();
  EXPECT_EQ(ReadHostFile("CORVAN.NEW"), "new");
}

TEST_F(FaultyFileSystemTest, OpenInputFailsForNamesEndingInTheSuffixIgnoringCase) {
  faulty_->FailOpenInput("corvan.cfg", kDiskNotReady);
  struct Case {
    std::string name;
    std::string failure;
  };
  const Case cases[] = {
      {"CORVAN.CFG", kDiskNotReady},
      {"Corvan.Cfg", kDiskNotReady},
      {faulty_->CurrentDirectory() + "\\CORVAN.CFG", kDiskNotReady},
      {"UPDATE.DAT", kNoFailure},
      {"ORVAN.CFG", kFileNotFound},  // too short for the suffix: the real answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { faulty_->OpenInput(c.name); }), c.failure);
  }
}

TEST_F(FaultyFileSystemTest, ReadsFailAfterTheGoodBytes) {
  struct Case {
    std::uint64_t goodBytes;
    std::string bytes;
  };
  // With 5 good bytes the reads give "con", then a short "fe", and the third fails. With 6 the
  // fault falls exactly between reads, and with 0 the first read fails.
  const Case cases[] = {{0, ""}, {1, "c"}, {5, "confe"}, {6, "confer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goodBytes);
    // Set again for the same name on each pass, so the newest limit must replace the one before.
    faulty_->FailReadsAfter("CORVAN.CFG", c.goodBytes, kDiskMediaError);
    auto input = faulty_->OpenInput("corvan.cfg");
    const Reading reading = ReadUntilFailure(*input);
    EXPECT_EQ(reading.bytes, c.bytes);
    EXPECT_EQ(reading.failure, kDiskMediaError);
  }
  EXPECT_EQ(ReadUntilFailure(*faulty_->OpenInput("UPDATE.DAT")).bytes, "12345678");
}

TEST_F(FaultyFileSystemTest, WritesFailWithDiskFullOnceTheRoomIsUsedUp) {
  WriteHostFile("CORVAN.NEW", "older");
  faulty_->FailWritesAfter(5);
  auto output = faulty_->OpenOutput("CORVAN.NEW", nullptr);
  EXPECT_NO_THROW(output->Write("abc", 3));
  // "abc" leaves room for 2 bytes, too few for these 4. The failed write still uses up that room,
  // which is why the single byte after it fails too.
  EXPECT_EQ(FailureOf([&] { output->Write("defg", 4); }), kDiskFull);
  EXPECT_EQ(FailureOf([&] { output->Write("h", 1); }), kDiskFull);
  // The room belongs to the whole disk, not to one file, so a newly opened output has none either.
  auto other = faulty_->OpenOutput("OTHER.NEW", nullptr);
  EXPECT_EQ(FailureOf([&] { other->Write("i", 1); }), kDiskFull);
  output.reset();
  other.reset();
  EXPECT_EQ(ReadHostFile("CORVAN.NEW"), "older");
  EXPECT_EQ(ReadHostFile("OTHER.NEW"), "<missing>");
}

TEST_F(FaultyFileSystemTest, WhatFitsIsStoredBeforeTheDiskFillsUp) {
  faulty_->FailWritesAfter(5);
  auto output = faulty_->OpenOutput("CORVAN.NEW", nullptr);
  EXPECT_EQ(FailureOf([&] { output->Write("abcdefg", 7); }), kDiskFull);
  // A commit after a failed write still succeeds and publishes the 5 bytes that fitted.
  output->Commit();
  EXPECT_EQ(ReadHostFile("CORVAN.NEW"), "abcde");
}

TEST_F(FaultyFileSystemTest, FailedCommitPublishesNothing) {
  WriteHostFile("CORVAN.NEW", "older");
  auto output = faulty_->OpenOutput("CORVAN.NEW", nullptr);
  output->Write("newer", 5);
  faulty_->FailCommit(kDeviceIoError);  // set while the file is open
  EXPECT_EQ(FailureOf([&] { output->Commit(); }), kDeviceIoError);
  // Closing comes before the check, so that it also shows that destroying the output does not
  // publish it.
  output.reset();
  EXPECT_EQ(ReadHostFile("CORVAN.NEW"), "older");
}

TEST_F(FaultyFileSystemTest, OpenOutputFailsWithTheGivenMessage) {
  faulty_->FailOpenOutput(kTooManyFiles);
  EXPECT_EQ(FailureOf([&] { faulty_->OpenOutput("CORVAN.NEW", nullptr); }), kTooManyFiles);
  EXPECT_EQ(ReadHostFile("CORVAN.NEW"), "<missing>");
}

TEST_F(FaultyFileSystemTest, HookRunsBetweenTheSearchAndTheOpen) {
  std::vector<std::string> searched;
  faulty_->AfterSearch([&](std::string_view pattern) {
    searched.emplace_back(pattern);
    fs::remove(root_ + "/CORVAN.CFG");
  });
  // The answer is still true although the hook deletes the file, because the search is finished
  // before the hook runs.
  EXPECT_TRUE(faulty_->HasOrdinaryFile("CORVAN.CFG"));
  EXPECT_EQ(searched, std::vector<std::string>{"CORVAN.CFG"});
  EXPECT_EQ(FailureOf([&] { faulty_->OpenInput("CORVAN.CFG"); }), kFileNotFound);
}

TEST_F(FaultyFileSystemTest, InputsItOpenedAreStillRecognisedAsOpen) {
  // One input has a read fault and the other has none, so both kinds must be recognised as open.
  faulty_->FailReadsAfter("UPDATE.DAT", 4, kDiskMediaError);
  auto map = faulty_->OpenInput("UPDATE.DAT");
  auto input = faulty_->OpenInput("CORVAN.CFG");
  EXPECT_EQ(FailureOf([&] { faulty_->OpenOutput("corvan.cfg", nullptr); }), kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { faulty_->OpenOutput("update.dat", nullptr); }), kFileAlreadyOpen);
  EXPECT_EQ(ReadHostFile("CORVAN.CFG"), "conference lines");
  EXPECT_EQ(ReadHostFile("UPDATE.DAT"), "12345678");
  // Closed through the wrapper, the inner file system lets the name be replaced.
  input.reset();
  EXPECT_EQ(FailureOf([&] { faulty_->OpenOutput("corvan.cfg", nullptr); }), kNoFailure);
}

}  // namespace
}  // namespace updater
