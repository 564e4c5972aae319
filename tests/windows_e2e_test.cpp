// The four Windows programs end to end: each .exe runs under wine in a tmux pane of its
// own, driven with send-keys and read back with capture-pane. Wine's console draws the
// program's screen buffer on the pane with 16-colour SGR codes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cp437.h"
#include "files_and_processes.h"
#include "pane_capture.h"
#include "profiles.h"
#include "program_samples.h"
#include "screen_layout.h"
#include "terminal_run.h"
#include "test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::CentredAt;
using testing::Concat;
using testing::kBlack;
using testing::kBlue;
using testing::kDefaultColour;
using testing::kLightGrey;
using testing::kWhite;
using testing::kYellow;
using testing::Listing;
using testing::OnPath;
using testing::Pane;
using testing::ProgramSamples;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuoted;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFile;

constexpr std::string_view kPromptStatus = "<ESC> = Quit     <Enter> = Continue";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The exit status of a shell command line.
int Shell(const std::string& command) {
  return RunCommand({"sh", "-c", command}).status;
}

// One Windows program under wine in a tmux server of its own.
class WineRun : public testing::TerminalRun {
 public:
  WineRun(const std::string& executable, const fs::path& work, const std::string& arguments = "",
          int columns = 80, int rows = 25)
      : TerminalRun(columns, rows) {
    Start(work, Concat({ShellQuoted(Environment("UPDATER_WINE")), " ", ShellQuoted(executable), " ",
                        arguments}));
  }
};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string DirectoryField(const Pane& pane) {
  return Trimmed(pane.Text(14, 5, 68));
}

class WindowsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Environment("UPDATER_WINE").empty() || !OnPath(Environment("UPDATER_WINE"))) {
      GTEST_SKIP() << "wine is not installed (Debian: wine wine64)";
    }
    if (!OnPath("tmux")) {
      GTEST_SKIP() << "tmux is not installed";
    }
  }

  std::string Exe(const std::string& program) const {
    return Environment("UPDATER_EXE_DIR") + "/" + program + ".exe";
  }

  // The intro, then the directory prompt.
  ::testing::AssertionResult ToDirectoryPrompt(WineRun& run, const UpdaterProfile& profile) {
    auto intro = run.WaitFor(
        "the intro", [](const Pane& p) { return CentredAt(p, 25, "Hit Any Key to Continue"); });
    if (!intro) return intro;
    run.Keys({"x"});
    return run.WaitFor("the directory prompt", [&](const Pane& p) {
      return CentredAt(p, 10, profile.dirPrompt) && CentredAt(p, 25, kPromptStatus);
    });
  }

  TempDir work_;
};

TEST_F(WindowsEndToEndTest, WholeRunOfEachProgramWritesTheRenumberedFile) {
  for (const auto& sample : ProgramSamples()) {
    SCOPED_TRACE(sample.name);
    const fs::path dir = work_ / sample.name;
    WriteFile(dir / "UPDATE.DAT", sample.map);
    WriteFile(dir / sample.inputName, sample.input);
    WineRun run(Exe(sample.name), dir);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(ToDirectoryPrompt(run, *sample.profile));
    run.Type(".");  // the current directory, as the user types it
    run.Keys({"Enter"});
    ASSERT_TRUE(run.WaitFor("the file-name prompt", [&](const Pane& p) {
      return CentredAt(p, 10, sample.profile->namePrompt) && p.Text(14, 5, 2) == ".\\";
    }));
    run.Type(sample.inputName);
    run.Keys({"Enter"});
    ASSERT_TRUE(run.WaitFor("the final screen", [&](const Pane& p) {
      return p.Contains(Utf8(sample.profile->savedMessage)) &&
             p.Contains(".\\" + Utf8(sample.profile->outputDisplayName.substr(1)));
    }));
    run.Keys({"x"});
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(ReadFile(dir / sample.outputName), sample.expected);
    EXPECT_EQ(ReadFile(dir / sample.inputName), sample.input);
    EXPECT_TRUE(run.WaitFor("the closing lines", [&](const Pane& p) {
      return p.Contains(Utf8(sample.profile->exitTitle)) &&
             p.Contains(Utf8(sample.profile->exitNotice));
    }));
    // Nothing but the map, the file and the new file: no temporary file left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  }
}

TEST_F(WindowsEndToEndTest, MissingMapShowsItsNoticeAndEndsWithStatusZero) {
  WineRun run(Exe("pelk"), work_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor("the missing-map notice", [](const Pane& p) {
    return CentredAt(p, 24, "Hit Any Key to Continue") && p.Contains("UPDATE.DAT");
  }));
  const Pane notice = run.Styled();
  for (std::string_view line : kPellixProfile.missingMapLines) {
    EXPECT_TRUE(notice.Contains(Utf8(line))) << line;
  }
  run.Keys({"x"});
  EXPECT_EQ(run.WaitForExit(), 0);
}

TEST_F(WindowsEndToEndTest, PathNotFoundNoticeLeadsBackToAnEmptyDirectoryField) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WineRun run(Exe("quvar"), work_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(ToDirectoryPrompt(run, kHubProfile));
  run.Type("Z:\\no\\such\\place");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitFor("the notice", [](const Pane& p) {
    return CentredAt(p, 10, "Z:\\no\\such\\place") && CentredAt(p, 12, "Path Not Found!") &&
           CentredAt(p, 24, "Hit Any Key to Continue");
  }));
  run.Keys({"x"});
  ASSERT_TRUE(run.WaitFor("the directory prompt again", [](const Pane& p) {
    return CentredAt(p, 25, kPromptStatus) && DirectoryField(p).empty() && p.cursorVisible &&
           p.cursorRow == 14 && p.cursorColumn == 5;
  }));
  run.Keys({"Escape"});
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 1);
}

TEST_F(WindowsEndToEndTest, DeviceNamesAndTheNewFileItselfAreRefused) {
  WriteFile(work_ / "UPDATE.DAT", testing::MapBytes({{1, 2}}));
  WriteFile(work_ / "Corvan.New", "CONF=1\r\n");
  WineRun run(Exe("quvar"), work_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(ToDirectoryPrompt(run, kHubProfile));
  run.Type(".");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitFor("the file-name prompt",
                          [](const Pane& p) { return CentredAt(p, 10, kHubProfile.namePrompt); }));
  // A device is no file: never opened, the file-name prompt's own notice.
  run.Type("NUL");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitFor("the file-not-found notice", [](const Pane& p) {
    return CentredAt(p, 10, ".\\NUL") && CentredAt(p, 12, "File Not Found!");
  }));
  run.Keys({"x"});
  ASSERT_TRUE(run.WaitFor("the file-name prompt again", [](const Pane& p) {
    return CentredAt(p, 10, kHubProfile.namePrompt) && CentredAt(p, 25, kPromptStatus);
  }));
  // The new file named as the file to update, in other letter case: the failure trap.
  run.Type("CORVAN.NEW");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitFor("the failure-trap notice", [](const Pane& p) {
    return CentredAt(p, 10, ".") && CentredAt(p, 12, "Path Not Found!");
  }));
  run.Keys({"x"});
  ASSERT_TRUE(run.WaitFor("the directory prompt", [](const Pane& p) {
    return CentredAt(p, 10, kHubProfile.dirPrompt) && DirectoryField(p).empty();
  }));
  run.Keys({"Escape"});
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(work_ / "Corvan.New"), "CONF=1\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 2);
}

TEST_F(WindowsEndToEndTest, FieldEditorKeysColoursAndGlyphs) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WineRun run(Exe("quvant"), work_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(ToDirectoryPrompt(run, kNodeProfile));
  const Pane prompt = run.Styled();
  // The backdrop's light shade in light blue on blue, the box white on blue with its
  // double-line corners, the prompt yellow on blue, the field black on light grey.
  EXPECT_EQ(prompt.At(3, 1).glyph, "\u2591");
  EXPECT_EQ(prompt.At(3, 1).bg, kBlue);
  EXPECT_EQ(prompt.At(9, 3).fg, kWhite);
  EXPECT_EQ(prompt.At(9, 3).bg, kBlue);
  const int promptColumn = CentredColumn(kNodeProfile.dirPrompt);
  EXPECT_EQ(prompt.At(10, promptColumn).fg, kYellow);
  EXPECT_EQ(prompt.At(14, 5).fg, kBlack);
  EXPECT_EQ(prompt.At(14, 5).bg, kLightGrey);
  EXPECT_EQ(prompt.At(14, 72).bg, kLightGrey);
  EXPECT_EQ(prompt.At(14, 73).bg, kBlue);

  run.Type("abcdef");
  run.Keys({"Home"});  // tmux's Home arrives without a key code under wine
  run.Type("\x1b[H");
  run.Type("X");
  ASSERT_TRUE(run.WaitFor("overwrite at the start", [](const Pane& p) {
    return DirectoryField(p) == "Xbcdef" && p.cursorColumn == 6;
  })) << "Home";
  run.Type("\x1b[F");  // End
  run.Keys({"BSpace", "Left", "Left", "DC"});
  ASSERT_TRUE(run.WaitFor("Backspace and Delete", [](const Pane& p) {
    return DirectoryField(p) == "Xbce" && p.cursorColumn == 8;
  }));
  run.Keys({"IC"});
  run.Type("\u00e9");
  ASSERT_TRUE(run.WaitFor("insert of a code page 437 character", [](const Pane& p) {
    return DirectoryField(p) == "Xbc\u00e9e" && p.cursorColumn == 9;
  }));
  run.Keys({"C-Left"});
  run.Type(" ");
  ASSERT_TRUE(run.WaitFor("Ctrl+Left to the start of the word", [](const Pane& p) {
    return DirectoryField(p) == " Xbc\u00e9e" && p.cursorColumn == 6;
  }));
  run.Keys({"Up"});
  ASSERT_TRUE(run.WaitFor("the edit starts again at the first cell", [](const Pane& p) {
    return DirectoryField(p) == " Xbc\u00e9e" && p.cursorColumn == 5;
  }));
  run.Keys({"Escape"});
  EXPECT_EQ(run.WaitForExit(), 0);
}

TEST_F(WindowsEndToEndTest, ConsoleTooSmallIsRefusedWithAMessage) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WineRun run(Exe("brimo"), work_.path(), "", 70, 20);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 1);
  EXPECT_NE(run.Control("stderr").find("brimo: the terminal must be at least 80 x 25"),
            std::string::npos)
      << run.Control("stderr");
}

TEST_F(WindowsEndToEndTest, LargerConsoleShowsTheScreenCentredOnTheBorderColour) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WineRun run(Exe("quvant"), work_.path(), "", 100, 30);
  ASSERT_TRUE(run.started());
  // 10 columns and 2 rows around the 80x25 screen.
  ASSERT_TRUE(run.WaitFor("the intro in the middle", [](const Pane& p) {
    return p.Text(27, 11 + CentredColumn("Hit Any Key to Continue") - 1, 23) ==
           "Hit Any Key to Continue";
  }));
  run.Keys({"x"});
  ASSERT_TRUE(run.WaitFor("the directory prompt in the middle", [](const Pane& p) {
    return p.Text(27, 11 + CentredColumn(kPromptStatus) - 1,
                  static_cast<int>(kPromptStatus.size())) == std::string(kPromptStatus) &&
           p.cursorVisible && p.cursorRow == 16 && p.cursorColumn == 15;
  }));
  const Pane pane = run.Styled();
  EXPECT_EQ(pane.At(5, 11).glyph, "\u2591");
  for (const auto& [row, column] : {std::pair{1, 1}, {5, 10}, {5, 91}, {30, 100}}) {
    EXPECT_EQ(pane.At(row, column).glyph, " ") << row << "," << column;
    // Black, which wine may send as the terminal's default background.
    EXPECT_TRUE(pane.At(row, column).bg == kBlack || pane.At(row, column).bg == kDefaultColour)
        << row << "," << column << ": " << pane.At(row, column).bg;
  }
  run.Keys({"Escape"});
  EXPECT_EQ(run.WaitForExit(), 0);
}

TEST_F(WindowsEndToEndTest, EachProgramRefusesToRunWithoutAConsole) {
  WriteFile(work_ / "UPDATE.DAT", "");
  const fs::path output = work_ / "output.txt";
  for (const char* program : {"quvant", "quvar", "pelk", "brimo"}) {
    const int status =
        Shell("cd " + ShellQuoted(work_.path().string()) + " && " +
              ShellQuoted(Environment("UPDATER_WINE")) + " " + ShellQuoted(Exe(program)) +
              " </dev/null >" + ShellQuoted(output.string()) + " 2>&1");
    EXPECT_EQ(status, 1) << program;
    // The C runtime ends the line as Windows text does.
    EXPECT_EQ(ReadFile(output),
              std::string(program) + ": standard input and output must be a terminal\r\n");
  }
}

// A Windows program without a console: its status and its two streams.
struct WineOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The samples' paths, "./corvan.new" as POSIX spells them, are ".\\corvan.new" here.
std::string WindowsPaths(const std::string& text) {
  std::string windows = text;
  for (std::size_t at = 0; (at = windows.find("./", at)) != std::string::npos; ++at) {
    windows[at + 1] = '\\';
  }
  return windows;
}

// Windows text: the C runtime ends each line in CR LF.
std::string WindowsText(const std::string& text) {
  std::string windows;
  for (const char c : WindowsPaths(text)) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return windows;
}

class WindowsBatchTest : public WindowsEndToEndTest {
 protected:
  // `arguments` as the shell reads them, run in `directory` (the test's own if none).
  WineOutcome Run(const std::string& program, const std::string& arguments,
                  const fs::path& directory = {}) {
    TempDir streams;
    WineOutcome outcome;
    const fs::path in = directory.empty() ? work_.path() : directory;
    outcome.status = Shell(
        "cd " + ShellQuoted(in.string()) + " && " + ShellQuoted(Environment("UPDATER_WINE")) + " " +
        ShellQuoted(Exe(program)) + " " + arguments + " </dev/null >" +
        ShellQuoted((streams / "out").string()) + " 2>" + ShellQuoted((streams / "err").string()));
    outcome.out = ReadFile(streams / "out");
    outcome.err = ReadFile(streams / "err");
    return outcome;
  }
};

TEST_F(WindowsBatchTest, BatchAndPreviewOfEachProgramWithoutAConsole) {
  for (const auto& sample : ProgramSamples()) {
    SCOPED_TRACE(sample.name);
    TempDir dir;
    WriteFile(dir / "UPDATE.DAT", sample.map);
    WriteFile(dir / sample.inputName, sample.input);
    const std::vector<std::string> before = Listing(dir.path());

    const WineOutcome preview =
        Run(sample.name, std::string("-n . ") + sample.inputName, dir.path());
    EXPECT_EQ(preview.status, 0);
    // A diff is of bytes: no CR is added to its lines.
    EXPECT_EQ(preview.out, WindowsPaths(sample.previewDiff));
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(Listing(dir.path()), before);

    const WineOutcome batch = Run(sample.name, std::string(". ") + sample.inputName, dir.path());
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out, WindowsText(sample.batchSummary));
    EXPECT_EQ(batch.err, "");
    EXPECT_EQ(ReadFile(dir / sample.outputName), sample.expected);
    EXPECT_EQ(ReadFile(dir / sample.inputName), sample.input);
    EXPECT_EQ(Listing(dir.path()).size(), before.size() + 1);
  }
}

TEST_F(WindowsBatchTest, OptionsAndFailuresAnswerAsOnPosix) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WriteFile(work_ / "A.CFG", "CONF=1\r\n");
  const std::vector<std::string> before = Listing(work_.path());
  const WineOutcome help = Run("quvar", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quvar [-n] [DIR FILE]\r\n")) << help.out;
  EXPECT_TRUE(help.out.ends_with("See quvar(1) for the keys, the files and the exit status.\r\n"))
      << help.out;
  const WineOutcome version = Run("brimo", "-V");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("brimo ") && version.out.ends_with("\r\n")) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
  const WineOutcome misuse = Run("pelk", "--bogus");
  EXPECT_EQ(misuse.status, 2);
  EXPECT_EQ(misuse.err, "pelk: unknown option '--bogus'; try 'pelk --help'\r\n");
  const WineOutcome missing = Run("quvant", ". NODE.CFG");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quvant: .\\NODE.CFG: File Not Found!\r\n");
  // The directory is the system's own name: a drive letter in it is a drive.
  const WineOutcome drive = Run("quvant", "'Q:\\nowhere' A.CFG");
  EXPECT_EQ(drive.status, 1);
  EXPECT_EQ(drive.err, "quvant: Q:\\nowhere: Path Not Found!\r\n");
  EXPECT_EQ(Listing(work_.path()), before);
}

// Runs started together, each writing the same new file: the system refuses to replace
// a file another run still holds, so each waits its turn, and the file is one whole copy.
TEST_F(WindowsBatchTest, ParallelRunsWritingOneNewFileAllSucceed) {
  const testing::ProgramSample sample = ProgramSamples().front();
  WriteFile(work_ / "UPDATE.DAT", sample.map);
  WriteFile(work_ / sample.inputName, sample.input);
  std::vector<WineOutcome> outcomes(12);
  std::vector<std::thread> runs;
  for (WineOutcome& outcome : outcomes) {
    runs.emplace_back([&] { outcome = Run(sample.name, std::string(". ") + sample.inputName); });
  }
  for (std::thread& run : runs) run.join();
  for (const WineOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, WindowsText(sample.batchSummary));
  }
  EXPECT_EQ(ReadFile(work_ / sample.outputName), sample.expected);
  std::vector<std::string> expected = {"UPDATE.DAT", sample.inputName, sample.outputName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(work_.path()), expected);
}

// Wine shows a host link only as what it leads to, a folder as a reparse point, and one
// that leads nowhere not at all: what can be seen here is a link to a folder, a loop,
// and a link to a file, which is followed.
TEST_F(WindowsBatchTest, LinkAtTheNewFileNameIsFollowedOnlyToAFile) {
  const testing::ProgramSample sample = ProgramSamples().front();
  const struct {
    const char* what;
    std::function<void(const fs::path& link)> make;
    const char* refusal;  // none: followed
  } cases[] = {
      {"to a folder",
       [](const fs::path& link) {
         fs::create_directory(link.parent_path() / "folder");
         fs::create_symlink("folder", link);
       },
       "a link to something other than a file; not followed"},
      {"in a loop",
       [](const fs::path& link) {
         fs::create_symlink(link.filename(), link.parent_path() / "back");
         fs::create_symlink("back", link);
       },
       "Too many levels of symbolic links"},
      {"to a file",
       [](const fs::path& link) {
         WriteFile(link.parent_path() / "real.new", "old\r\n");
         fs::create_symlink("real.new", link);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "UPDATE.DAT", sample.map);
    WriteFile(dir / sample.inputName, sample.input);
    const fs::path link = dir / sample.outputName;
    c.make(link);
    const std::vector<std::string> before = Listing(dir.path());
    const WineOutcome batch = Run(sample.name, std::string(". ") + sample.inputName, dir.path());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Listing(dir.path()), before);
    if (c.refusal == nullptr) {
      EXPECT_EQ(batch.status, 0) << batch.err;
      EXPECT_EQ(ReadFile(dir / "real.new"), sample.expected);
    } else {
      EXPECT_EQ(batch.status, 1);
      EXPECT_NE(batch.err.find(c.refusal), std::string::npos) << batch.err;
    }
  }
}

// Wine takes the owner of a host link's folder for the link's own.
TEST_F(WindowsBatchTest, LinkOfAnotherUserAtTheNewFileNameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kSomeoneElse = 65534;
  const testing::ProgramSample sample = ProgramSamples().front();
  WriteFile(work_ / "UPDATE.DAT", sample.map);
  WriteFile(work_ / sample.inputName, sample.input);
  const fs::path folder = work_ / "theirs";
  const fs::path link = work_ / sample.outputName;
  fs::create_directory(folder);
  fs::create_symlink("theirs", link);
  ASSERT_EQ(chown(folder.c_str(), kSomeoneElse, kSomeoneElse), 0);
  ASSERT_EQ(lchown(link.c_str(), kSomeoneElse, kSomeoneElse), 0);
  const std::vector<std::string> before = Listing(work_.path());
  const WineOutcome batch = Run(sample.name, std::string(". ") + sample.inputName);
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(batch.err.find("a link owned by another user; not followed"), std::string::npos)
      << batch.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Listing(work_.path()), before);
}

// The command line reaches the program as UTF-16; the core gets code page 437.
TEST_F(WindowsBatchTest, ANonAsciiDirectoryNameReachesTheProgram) {
  WriteFile(work_ / "UPDATE.DAT", "");
  WriteFile(work_ / "\xC3\x84rger" / "A.CFG", "CONF=1\r\n");  // "Ärger" in UTF-8
  const WineOutcome batch = Run("pelk", "'\xC3\x84rger' A.CFG");
  EXPECT_EQ(batch.status, 0) << batch.err;
  // Code page 437 has Ä at 0x8E.
  EXPECT_EQ(batch.out,
            "1 line read, 0 conference lines renumbered, 1 kept (not in the map), new file "
            "\x8Erger\\Pellix.new\r\n");
  EXPECT_EQ(ReadFile(work_ / "\xC3\x84rger" / "Pellix.new"), "CONF=1\r\n");
}

// Operands are names, exactly: one that code page 437 cannot show never stands for
// another such name, and "*" is no pattern.
TEST_F(WindowsBatchTest, OperandsAreTheSystemsNamesExactlyAsGiven) {
  WriteFile(work_ / "UPDATE.DAT", "");
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
  WriteFile(work_ / japanese / "A.CFG", "CONF=1\r\n");
  WriteFile(work_ / chinese / "A.CFG", "CONF=2\r\n");
  const WineOutcome batch = Run("pelk", "'" + chinese + "' A.CFG");
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(ReadFile(work_ / chinese / "Pellix.new"), "CONF=2\r\n");
  EXPECT_FALSE(fs::exists(work_ / japanese / "Pellix.new"));
  const WineOutcome pattern = Run("pelk", "'" + chinese + "' '*.CFG'");
  EXPECT_EQ(pattern.status, 1);
  EXPECT_EQ(pattern.err, "pelk: ??\\*.CFG: File Not Found!\r\n");
}

// The console host's own tests need a real console: they run here, inside the pane.
TEST_F(WindowsEndToEndTest, ConsoleHostTestsPassOnAConsole) {
  const std::string report = (work_ / "host.xml").string();
  WineRun run(Exe("windows_console_host_test"), work_.path(), "--gtest_output=xml:host.xml");
  ASSERT_TRUE(run.started());
  const std::optional<int> status = run.WaitForExit();
  std::error_code error;
  const std::string xml = fs::exists(report, error) ? ReadFile(report) : "(no report)";
  EXPECT_EQ(status, 0) << xml;
  EXPECT_NE(xml.find("tests=\"5\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("skipped=\"1\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace updater
