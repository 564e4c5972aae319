// What a preview promises, held to by patch(1): on a copy of the folder the preview ran
// in, its diff turns the file into exactly the bytes the batch run writes. The real
// programs of the three rules, over a table of files with awkward bytes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files_and_processes.h"
#include "memory_file_system.h"
#include "program_samples.h"
#include "test_support.h"
#include "unified_diff.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::Concat;
using testing::ReadFile;
using testing::ShellQuoted;
using testing::TempDir;
using testing::WriteFile;

using namespace std::string_literals;

// The exit status of `command` run by the shell; -1 when it did not exit.
int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool HavePatch() {
  return Shell("command -v patch >/dev/null") == 0;
}

// A program, and a conference line of its rule that the map {1 -> 2} renumbers.
struct Rule {
  const char* program;
  std::string line;
};

const Rule kRules[] = {{"quvant", "CONF=1,0 x"}, {"quvar", "CONF=1 x"}, {"brimo", "1 x"}};

std::vector<std::pair<const char*, std::string>> AwkwardFiles(const std::string& c) {
  const std::string longText(70000, 'x');  // longer than a read buffer
  std::string farApart = c + "\r\n";
  for (int i = 0; i < 20; ++i) farApart += "line " + std::to_string(i) + "\r\n";
  farApart += c + "\r\n";
  return {
      {"no line end at the end", "A\r\nB\r\nC\r\n" + c},
      {"CR alone", "A\r" + c + "\rB\r\rC\r"},
      {"LF alone", c + "\nA\nB\n"},
      {"mixed line ends", "A\r\n" + c + "\rB\nC\r\n\n\r" + c + "\r\r\nD\n\r\nE\r\n\n"},
      {"Ctrl-Z with bytes after it", "A\r\n" + c + "\r\n\x1A" + c + "\r\nrest"},
      {"Ctrl-Z with LFs after it", "A\r\n" + c + "\r\n\x1A\n\n\r\n"},
      {"Ctrl-Z right after a conference line", "A\r\n" + c + "\x1A\n"},
      {"NULs", "\0A\r\nB\0\r\n"s + c + "\0\r\nD\r\0\nE\r\n\0\0"s},
      {"long lines", longText + "\r\n" + c + longText + "\r\nB\r\n" + longText + "\n" + longText +
                         "\0y\r\n"s + c + "\r" + longText},
      {"an empty file", ""},
      {"nothing but conference lines", c + "\r\n" + c + "\r\n" + c + "\r\n"},
      {"nothing to change", "A\r\nB\n\rC\r\n\r\n"},
      {"changes far apart", farApart},
      {"nothing but NULs", "\0\0\0"s},
      {"nothing but a Ctrl-Z", "\x1A"},
  };
}

TEST(PreviewRoundTrip, PatchTurnsTheFileIntoTheBatchRunsNewFile) {
  if (!HavePatch()) GTEST_SKIP() << "patch is not installed";
  const std::vector<testing::ProgramSample> samples = testing::ProgramSamples();
  for (const Rule& rule : kRules) {
    const testing::ProgramSample* sample = nullptr;
    for (const testing::ProgramSample& each : samples) {
      if (std::string(each.name) == rule.program) sample = &each;
    }
    ASSERT_NE(sample, nullptr);
    const std::string program = ShellQuoted(std::string(UPDATER_BIN_DIR) + "/" + rule.program);
    const std::string name = ShellQuoted(sample->inputName);
    for (const auto& [what, bytes] : AwkwardFiles(rule.line)) {
      SCOPED_TRACE(Concat({rule.program, ": ", what}));
      TempDir work;
      TempDir copy;
      TempDir streams;
      WriteFile(work / "UPDATE.DAT", testing::MapBytes({{1, 2}}));
      WriteFile(work / sample->inputName, bytes);
      WriteFile(copy / sample->inputName, bytes);
      const std::string diffFile = ShellQuoted((streams / "preview.diff").string());
      const std::string inWork = "cd " + ShellQuoted(work.path().string()) + " && ";
      ASSERT_EQ(Shell(inWork + program + " -n . " + name + " >" + diffFile + " </dev/null"), 0);
      ASSERT_EQ(Shell(inWork + program + " . " + name + " >/dev/null </dev/null"), 0);
      const std::string newFile = ReadFile(work / sample->outputName);
      const std::string diff = ReadFile(streams / "preview.diff");
      // No output exactly when the new file is the file read.
      EXPECT_EQ(diff.empty(), newFile == bytes);
      if (diff.empty()) continue;
      // patch finds FILE by the headers alone, the new file not being there. No fuzz:
      // every context row must match.
      EXPECT_EQ(Shell("cd " + ShellQuoted(copy.path().string()) + " && patch -p0 -s -F0 --batch <" +
                      diffFile),
                0);
      EXPECT_EQ(Shell("cmp " + ShellQuoted((copy / sample->inputName).string()) + " " +
                      ShellQuoted((work / sample->outputName).string())),
                0);
    }
  }
}

// patch reads a name written in quotes with C escapes back as the name it stands for.
TEST(PreviewRoundTrip, PatchFindsAFileByItsQuotedName) {
  if (!HavePatch()) GTEST_SKIP() << "patch is not installed";
  const std::string name = "a\tb \"c\\d\x01.cfg";
  const std::string bytes = "CONF=1\r\n";
  testing::MemoryInputFile passReading(bytes);
  testing::MemoryInputFile aheadReading(bytes);
  testing::MemoryInputFile oldReading(bytes);
  const LineRule& rule = RuleFor(LineRuleKind::ConfNumberRule);
  const ConferenceMap map = ConferenceMap::FromBytes(testing::MapBytes({{1, 2}}));
  LineReader reader(passReading);
  PassAhead ahead(rule, map, aheadReading,
                  [&] { return std::make_unique<testing::MemoryInputFile>(bytes); });
  std::string diff;
  UnifiedDiff observer(name, "new\nname", reader, ahead, oldReading,
                       [&diff](std::string_view text) { diff += text; });
  testing::MemoryOutputFile nowhere;
  LineWriter writer(nowhere);
  RunRewritePass(rule, map, reader, writer, observer);
  ASSERT_TRUE(diff.starts_with("--- \"")) << diff;

  TempDir work;
  WriteFile(work / name, bytes);
  WriteFile(work / "changes.diff", diff);
  EXPECT_EQ(Shell("cd " + ShellQuoted(work.path().string()) +
                  " && patch -p0 -s -F0 --batch <changes.diff"),
            0);
  EXPECT_EQ(ReadFile(work / name), "CONF=2\r\n");
}

}  // namespace
}  // namespace updater
