/*
 * Walks the in-memory file system through one input and two outputs, showing that written bytes
 * reach the listed files at Commit.
 */
#include "memory_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::FailureOf;
using testing::kNoFailure;
using testing::MemoryFileSystem;

TEST(MemoryFileSystem, OpensListedNamesAndPublishesCommittedFiles) {
  MemoryFileSystem files;
  // The read below yields 4 of the 6 bytes though the buffer holds 8, while Length reports the
  // separate 99.
  files.files["MAP"] = {"abcdef", 4, 99};
  auto map = files.OpenInput("MAP");
  char buffer[8];
  EXPECT_EQ(map->Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(map->Length(), 99u);
  EXPECT_EQ(files.lastOpened, map.get());
  EXPECT_EQ(files.opened, std::vector<std::string>{"MAP"});
  EXPECT_EQ(FailureOf([&] { files.OpenInput("map"); }), kFileNotFound);

  // An open input blocks output under its name, so the reader must be released first.
  EXPECT_EQ(FailureOf([&] { files.OpenOutput("MAP", nullptr); }), kFileAlreadyOpen);
  map.reset();
  auto output = files.OpenOutput("MAP", nullptr);
  output->Write("new", 3);
  EXPECT_EQ(files.files["MAP"].bytes, "abcdef");  // nothing shows before Commit
  output->Commit();
  EXPECT_EQ(files.files["MAP"].bytes, "new");
  EXPECT_EQ(FailureOf([&] { files.OpenOutput("OTHER", nullptr); }), kNoFailure);
  EXPECT_FALSE(files.HasOrdinaryFile("OTHER"));
}

}  // namespace
}  // namespace updater
