// The four real programs on a real terminal: each run gets its own tmux server with one
// pane of a fixed size, is driven with send-keys and read back with capture-pane.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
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
using testing::CommandResult;
using testing::kBlack;
using testing::kBlue;
using testing::kDefaultColour;
using testing::kLightGrey;
using testing::kWhite;
using testing::kYellow;
using testing::Listing;
using testing::MapBytes;
using testing::OnPath;
using testing::Pane;
using testing::PaneCell;
using testing::ProgramSample;
using testing::ProgramSamples;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuoted;
using testing::TempDir;
using ::testing::UnorderedElementsAre;
using testing::Utf8;
using testing::WriteFile;

// Stands centred in row 25 while a prompt waits for input, so it tells a live prompt from the
// intro, the final screen and the notices, which show kAnyKey instead.
constexpr std::string_view kPromptStatus = "<ESC> = Quit     <Enter> = Continue";
// The row matters as much as the text: the intro and the final screen carry it in row 25, the
// notices in row 24.
constexpr std::string_view kAnyKey = "Hit Any Key to Continue";

// ---------------------------------------------------------------------------------------
// Processes

// The direct children of process `parent`: from /proc where there is one, else from ps.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
#ifndef __linux__
  // A bare "=" after a column name gives it an empty heading, and with both headings empty ps
  // prints no heading line, so the loop below reads nothing but number pairs. Each column needs
  // its own -o, because everything after "=" in one argument is taken as the heading.
  std::istringstream table(RunCommand({"ps", "-A", "-o", "pid=", "-o", "ppid="}).output);
  for (pid_t pid = 0, ppid = 0; table >> pid >> ppid;) {
    if (ppid == parent) children.push_back(pid);
  }
  return children;
#else
  // With the error_code overload a /proc that cannot be opened gives an end iterator, so the
  // caller gets an empty list and not an exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Process directories are named by their number alone. The test also keeps std::stoi below
    // from being handed a name such as "meminfo".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this open. The stream then yields an empty string,
    // no ")" is found in it and the entry is passed over.
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pid (command) state ppid ...: the command may hold blanks and brackets.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // From "42 (a) b) S 17 ..." the last ")" leaves " S 17 ...", so state reads "S" and ppid 17.
    // Searching for the first ")" would read "b)" as the state and then fail on "S".
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
#endif
}

// ---------------------------------------------------------------------------------------
// One program run in its own tmux server

class ProgramRun : public testing::TerminalRun {
 public:
  // Starts `program` with `work` as its current directory in a pane of the given size;
  // `setup`, shell commands such as "export TERM=..." or "ulimit -f 500", runs there
  // just before it, and `launcher`, a command such as "screen", runs the program.
  ProgramRun(const std::string& program, const fs::path& work, int columns = 80, int rows = 25,
             const std::string& setup = "", const std::string& launcher = "")
      : TerminalRun(columns, rows) {
    const std::string binary = std::string(UPDATER_BIN_DIR) + "/" + program;
    // Checked before Start, so a program that was not built is reported by its path through
    // error() and not as a screen that never appears.
    if (access(binary.c_str(), X_OK) != 0) {
      Refuse("no program at " + binary);
      return;
    }
    // The setup comes after the class's own export and unset, so it can replace TERM or bring
    // COLORTERM back. "; " is added only when there is a setup, since an empty command between two
    // semicolons is a shell syntax error. An empty launcher leaves just an extra blank before the
    // quoted program path.
    Start(work,
          testing::Concat({"export TERM=tmux-256color LANG=C.UTF-8; unset COLORTERM LC_ALL; ",
                           setup.empty() ? "" : setup + "; ", launcher, " ", ShellQuoted(binary)}));
  }
};

// ---------------------------------------------------------------------------------------
// Expectations

bool TextAt(const Pane& pane, int row, int column, std::string_view text) {
  // The width is the byte count of the code-page text, one cell for each byte. The UTF-8 form
  // would give too many cells, as one box or shade character takes several bytes there.
  return pane.Text(row, column, static_cast<int>(text.size())) == Utf8(text);
}

// A hidden cursor fails the check even when its position is right, so waiting for this also waits
// until the program shows the cursor for input.
bool CursorAt(const Pane& pane, int row, int column) {
  return pane.cursorVisible && pane.cursorRow == row && pane.cursorColumn == column;
}

std::string Blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// The directory field, cells 1-68 from column 5 of row 14.
std::string DirectoryField(const Pane& pane) {
  // Column 5 plus 68 cells ends at column 72. The file-name field shares that right edge, which is
  // why its width is worked out elsewhere as 73 minus its left column.
  return pane.Text(14, 5, 68);
}

// Brings typed text to the width of a field for comparison with the cells read back. Longer text
// is cut to `width`, and the width counts bytes, so this suits text of one byte per cell.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// After the program: its screen gone, the two closing lines left one under the other.
::testing::AssertionResult ShowsClosingLines(const Pane& pane, const UpdaterProfile& profile) {
  // Any one of these signs means the program has not handed the terminal back: the alternate
  // screen still on, a shade character left over, or the line asking for a key.
  if (pane.alternateScreen || pane.Contains("░") || pane.Contains(Utf8(kAnyKey))) {
    return ::testing::AssertionFailure() << "the program's screen is still up:\n" << pane.Dump();
  }
  // Rows count from 1, and the loop stops one short of the last so that row + 1 exists: with 25
  // rows the last pair looked at is 24 and 25.
  for (int row = 1; row < static_cast<int>(pane.rows.size()); ++row) {
    // Only blanks at the right are dropped before the comparison, so each line must start in
    // column 1 and have its row to itself.
    if (TrimmedRight(pane.Row(row)) == Utf8(profile.exitTitle) &&
        TrimmedRight(pane.Row(row + 1)) == Utf8(profile.exitNotice)) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "no closing lines \"" << profile.exitTitle << "\" / \""
                                       << profile.exitNotice << "\" in:\n"
                                       << pane.Dump();
}

// The sample of each program, and the key that ends its waits for any key.
struct Program : ProgramSample {
  // A key name as run.Keys takes it, for example "Enter" or "F1".
  const char* anyKey;
};

// Gives the samples different keys in turn, so that waits for any key are tried with Enter, a
// function key, an arrow and a letter. The first program gets Enter, which the test of a key typed
// on a hidden screen makes use of.
std::vector<Program> Programs() {
  const char* const anyKeys[] = {"Enter", "F1", "Up", "x"};
  std::vector<Program> programs;
  for (const ProgramSample& sample : ProgramSamples()) {
    // programs.size() is read before the push, so it is the index of the program being added:
    // index 0 gets "Enter", 3 gets "x", and a fifth sample would start again at "Enter".
    programs.push_back({sample, anyKeys[programs.size() % std::size(anyKeys)]});
  }
  return programs;
}

// The pair 41, 103 is the one the tests see at work: "CONF=7,40" in an input becomes "CONF=7,102",
// so the numbers in the map are one higher than those in the file.
const std::string kNodeMap = MapBytes({{41, 103}, {101, 9}, {1, 5}});

// The way the host shows a directory: "\" before each component, no drive letter.
std::string ShownDirectory(const fs::path& directory) {
  // Links are resolved first, because the notice is expected to name the real directory even if
  // the temporary path leads through a link. For example /tmp/a comes out as \tmp\a. The directory
  // must exist, or canonical throws.
  std::string shown = fs::canonical(directory).string();
  for (char& c : shown) c = c == '/' ? '\\' : c;
  return shown;
}

// Holds the steps the tests share and no state of its own. The usual order is Fill, a ProgramRun,
// PastIntro, perhaps EnterDirectory, the test's own keys, and ExpectOrderlyEnd. Each waiting step
// returns only when the screen it names is up or the wait has failed, so keys sent next go to that
// screen; a failed step has to stop the test through ASSERT_TRUE.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without tmux reports these
    // tests as skipped and not as failed.
    if (!OnPath("tmux")) {
      GTEST_SKIP() << "tmux is not on PATH, so the programs cannot be run on a terminal here";
    }
    // Changes the environment of the test process itself, which the commands it starts later
    // inherit. A UTF-8 locale is needed for the box and shade characters to come through the
    // capture.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("TMUX");  // a private server of our own, even when run inside tmux
  }

  // The work directory the program starts in, holding `files`.
  static void Fill(const fs::path& work,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) WriteFile(work / name, bytes);
  }

  // Waits for the directory prompt of `profile`, its field empty and the cursor in it.
  static ::testing::AssertionResult AtDirectoryPrompt(ProgramRun& run,
                                                      const UpdaterProfile& profile) {
    // All conditions are tested on one capture, so a half-drawn screen does not pass. The blank
    // field and the cursor in its first cell also tell a fresh prompt from one that still holds
    // text from an earlier edit.
    return run.WaitFor("the directory prompt", [&](const Pane& pane) {
      return CentredAt(pane, 10, profile.dirPrompt) && CentredAt(pane, 12, profile.dirExample) &&
             CentredAt(pane, 25, kPromptStatus) && DirectoryField(pane) == Blanks(68) &&
             CursorAt(pane, 14, 5);
    });
  }

  // Waits for the intro, ends it with Enter and waits for the directory prompt.
  static ::testing::AssertionResult PastIntro(ProgramRun& run, const UpdaterProfile& profile) {
    // The backdrop title alone would not do, as it stands in row 2 of the prompt screen too. The
    // line in row 25 is what marks the intro.
    auto intro = run.WaitFor("the intro", [&](const Pane& pane) {
      return CentredAt(pane, 2, profile.backdropTitle) && CentredAt(pane, 25, kAnyKey);
    });
    // Returned as it is, so the failure names the intro as the step that did not come, and no
    // Enter is sent to an unknown screen.
    if (!intro) return intro;
    run.Keys({"Enter"});
    return AtDirectoryPrompt(run, profile);
  }

  // Types `directory` and Enter at the directory prompt and waits for the file-name prompt.
  static ::testing::AssertionResult EnterDirectory(ProgramRun& run, const UpdaterProfile& profile,
                                                   const std::string& directory) {
    // Enter is held back until the whole text shows in the field, so a fault in typing is told
    // apart from a fault in what Enter does.
    run.Type(directory);
    auto typed = run.WaitFor("the directory typed", [&](const Pane& pane) {
      return DirectoryField(pane) == Padded(directory, 68);
    });
    if (!typed) return typed;
    run.Keys({"Enter"});
    // The name is typed in row 14 as well, to the right of the directory and its "\", so the
    // field's left column depends on the length of the directory. It still ends in column 72,
    // which leaves 73 - fieldLeft cells to be blank.
    const int fieldLeft = FileNameFieldLeft(directory);
    return run.WaitFor("the file-name prompt", [&](const Pane& pane) {
      return CentredAt(pane, 10, profile.namePrompt) && CentredAt(pane, 12, profile.nameExample) &&
             TextAt(pane, 14, 5, directory + "\\") &&
             pane.Text(14, fieldLeft, 73 - fieldLeft) == Blanks(73 - fieldLeft) &&
             CursorAt(pane, 14, fieldLeft);
    });
  }

  // The settings `stty -g` recorded before the program and after it are the same.
  static void ExpectSettingsKept(const ProgramRun& run) {
    // Makes sure something was recorded at all: without this, two empty recordings would compare
    // equal below and the check would pass for nothing. The pattern covers the whole text, one
    // line of hexadecimal digits and colons.
    EXPECT_TRUE(std::regex_match(run.SettingsBefore(), std::regex("[0-9a-f:]+\n")))
        << "no settings recorded: " << run.SettingsBefore();
    EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  }

  // An orderly end: status 0, the terminal as it was, nothing on stderr, the closing lines.
  static void ExpectOrderlyEnd(ProgramRun& run, const UpdaterProfile& profile) {
    const std::optional<int> status = run.WaitForExit();
    // An ASSERT in a helper leaves only the helper. After this failure the calling test carries on
    // with its own checks, which may then fail as well.
    ASSERT_TRUE(status.has_value()) << "the program did not end; the pane shows:\n"
                                    << run.Glyphs().Dump();
    EXPECT_EQ(*status, 0) << "stderr: " << run.Control("stderr");
    // Checked apart from the status, since a program can complain and still end with 0.
    EXPECT_EQ(run.Control("stderr"), "");
    ExpectSettingsKept(run);
    EXPECT_TRUE(ShowsClosingLines(run.Glyphs(), profile));
  }
};

// The work directory is left empty on purpose. Without its map the program shows one notice in
// place of the intro, and a single key then leads straight to the end.
TEST_F(EndToEndTest, MissingMapShowsTheSearchedPathAndEndsWithTheClosingLines) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const UpdaterProfile& profile = *program.profile;
    TempDir work;
    ProgramRun run(program.name, work.path());
    ASSERT_TRUE(run.started()) << run.error();
    // The row and column numbers below hold only for a pane of this size, so a pane that came out
    // differently is reported here first.
    EXPECT_EQ(run.Size(), "80x25");
    const std::string mapPath = ShownDirectory(work.path()) + "\\UPDATE.DAT";
    ASSERT_TRUE(run.WaitFor("the missing-map notice", [&](const Pane& pane) {
      return CentredAt(pane, 10, mapPath) && CentredAt(pane, 12, "File Not Found!") &&
             CentredAt(pane, 24, kAnyKey);
    }));
    // Taken once, after the wait has succeeded, so that the checks below all look at the same
    // picture.
    const Pane notice = run.Glyphs();
    // The three lines stand in rows 14, 15 and 16, each starting in column 5.
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(TextAt(notice, 14 + k, 5, profile.missingMapLines[static_cast<std::size_t>(k)]))
          << notice.Dump();
    }
    EXPECT_FALSE(notice.Contains("░")) << "no backdrop behind the notice\n" << notice.Dump();
    run.Keys({program.anyKey});
    ExpectOrderlyEnd(run, profile);
    // Not even an empty output file may appear when there was no map to work with.
    EXPECT_TRUE(Listing(work.path()).empty());
  }
}

// Follows one update from the intro to the closing lines for each program. The files are compared
// twice: the new one while the final screen is still up, the input and the map once the program
// has ended.
TEST_F(EndToEndTest, WholeRunWritesTheRenumberedFileAndLeavesTheInputAlone) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const UpdaterProfile& profile = *program.profile;
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", program.map}, {program.inputName, program.input}});
    ProgramRun run(program.name, work.path());
    ASSERT_TRUE(run.started()) << run.error();

    // Written out here and not left to PastIntro, because the intro's own text and box are
    // examined before it goes, and because it is ended with the program's own key and not with
    // Enter.
    ASSERT_TRUE(run.WaitFor("the intro", [&](const Pane& pane) {
      return CentredAt(pane, 2, profile.backdropTitle) && CentredAt(pane, 25, kAnyKey);
    }));
    const Pane intro = run.Glyphs();
    for (const IntroLine& line : profile.introLines) {
      EXPECT_TRUE(TextAt(intro, line.row, line.column, line.text)) << intro.Dump();
    }
    // `right` is one past the last column of the box while `bottom` is its last row, so only the
    // right edge needs the - 1: a box with right = 75 has its corners in column 74.
    const BoxSpec& box = profile.introBox;
    EXPECT_EQ(intro.At(box.top, box.left).glyph, "┌");
    EXPECT_EQ(intro.At(box.top, box.right - 1).glyph, "┐");
    EXPECT_EQ(intro.At(box.bottom, box.left).glyph, "└");
    EXPECT_EQ(intro.At(box.bottom, box.right - 1).glyph, "┘");
    // The first and the last cell of the shaded backdrop, which fills rows 3 to 23 between the
    // bars at the top and the bottom.
    EXPECT_EQ(intro.At(3, 1).glyph, "░");
    EXPECT_EQ(intro.At(23, 80).glyph, "░");

    run.Keys({program.anyKey});
    ASSERT_TRUE(AtDirectoryPrompt(run, profile));
    const std::string directory = work.path().string();
    ASSERT_TRUE(EnterDirectory(run, profile, directory));
    run.Type(program.inputName);
    run.Keys({"Enter"});
    // outputDisplayName is appended as it stands, with no separator put in here. It is the name as
    // the screen shows it; outputName, used below, is the name on disk.
    const std::string saved = directory + std::string(profile.outputDisplayName);
    ASSERT_TRUE(run.WaitFor("the final screen", [&](const Pane& pane) {
      return CentredAt(pane, 10, profile.savedMessage) && CentredAt(pane, 12, saved) &&
             CentredAt(pane, 14, profile.copyAdvice) && CentredAt(pane, 25, kAnyKey);
    }));
    // The final screen says the file was saved, so it is there in full before the key.
    ASSERT_TRUE(fs::exists(work.path() / program.outputName)) << "in " << directory;
    EXPECT_EQ(ReadFile(work.path() / program.outputName), program.expected);

    run.Keys({program.anyKey});
    ExpectOrderlyEnd(run, profile);
    EXPECT_EQ(ReadFile(work.path() / program.inputName), program.input);
    EXPECT_EQ(ReadFile(work.path() / "UPDATE.DAT"), program.map);
    // The whole listing is compared, so a temporary file left behind fails the test just as a
    // missing output would.
    EXPECT_THAT(Listing(work.path()),
                UnorderedElementsAre("UPDATE.DAT", program.inputName, program.outputName));
  }
}

// Runs the program once for each prompt. The map and the input are both usable, so Esc is the only
// reason for nothing to be written.
TEST_F(EndToEndTest, EscAtEitherPromptEndsAtOnceAndCreatesNothing) {
  for (const bool atFileName : {false, true}) {
    SCOPED_TRACE(atFileName ? "file-name prompt" : "directory prompt");
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}, {"A.CFG", "CONF=7,40\r\n"}});
    ProgramRun run("quvant", work.path());
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kNodeProfile));
    const std::string directory = work.path().string();
    // The directory field starts in column 5. The file-name field starts further right, so the
    // value is replaced below for that case.
    int fieldLeft = 5;
    if (atFileName) {
      ASSERT_TRUE(EnterDirectory(run, kNodeProfile, directory));
      fieldLeft = FileNameFieldLeft(directory);
    }
    // The field is filled before Esc is pressed, to show that text already typed is dropped and
    // not acted on. At the directory prompt the same text is simply an unfinished directory.
    run.Type("A.CFG");
    ASSERT_TRUE(run.WaitFor("the name in the field", [&](const Pane& pane) {
      // The blank after the name shows that nothing else follows it. The name has five characters,
      // so in a field starting in column 5 the cursor must be in column 10.
      return TextAt(pane, 14, fieldLeft, "A.CFG ") && CursorAt(pane, 14, fieldLeft + 5);
    }));
    run.Keys({"Escape"});
    ExpectOrderlyEnd(run, kNodeProfile);
    EXPECT_THAT(Listing(work.path()), UnorderedElementsAre("UPDATE.DAT", "A.CFG"));
    EXPECT_EQ(ReadFile(work.path() / "A.CFG"), "CONF=7,40\r\n");
  }
}

// A wrong answer must cost only that answer: after the notice the same prompt is back, empty and
// working. The file case must also keep the directory that was accepted before.
TEST_F(EndToEndTest, NoticesLeadBackToTheirPromptWithAnEmptyField) {
  struct Case {
    const char* what;
    bool atFileName;
    const char* message;
    const char* key;  // ends the notice's wait; Esc there is any key, not a way out
  };
  const Case cases[] = {
      {"a directory that does not exist", false, "Path Not Found!", "Escape"},
      {"a file that does not exist", true, "File Not Found!", "Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}, {"A.CFG", "CONF=7,40\r\n"}});
    ProgramRun run("quvant", work.path());
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kNodeProfile));
    const std::string directory = work.path().string();
    std::string subject;
    if (c.atFileName) {
      ASSERT_TRUE(EnterDirectory(run, kNodeProfile, directory));
      run.Type("NOPE.CFG");
      // The notice is expected to join directory and name with "\", as the prompt shows them,
      // although the directory itself was typed with the host's "/".
      subject = directory + "\\NOPE.CFG";
    } else {
      subject = directory + "/missing";
      run.Type(subject);
      ASSERT_TRUE(run.WaitFor("the directory typed", [&](const Pane& pane) {
        return DirectoryField(pane) == Padded(subject, 68);
      }));
    }
    run.Keys({"Enter"});
    // Row 25 has to be empty here. Its prompt status line must be gone, as the line asking for a
    // key moves to row 24 on a notice.
    ASSERT_TRUE(run.WaitFor("the notice", [&](const Pane& pane) {
      return CentredAt(pane, 10, subject) && CentredAt(pane, 12, c.message) &&
             CentredAt(pane, 24, kAnyKey) && TrimmedRight(pane.Row(25)).empty();
    }));
    run.Keys({c.key});
    // The file-name prompt cannot be checked with EnterDirectory, which would type the directory
    // again. It must come back by itself with the directory still in front of the field.
    if (c.atFileName) {
      const int fieldLeft = FileNameFieldLeft(directory);
      ASSERT_TRUE(run.WaitFor("the file-name prompt again", [&](const Pane& pane) {
        return CentredAt(pane, 10, kNodeProfile.namePrompt) && CentredAt(pane, 25, kPromptStatus) &&
               TextAt(pane, 14, 5, directory + "\\") &&
               pane.Text(14, fieldLeft, 73 - fieldLeft) == Blanks(73 - fieldLeft) &&
               CursorAt(pane, 14, fieldLeft);
      }));
    } else {
      ASSERT_TRUE(AtDirectoryPrompt(run, kNodeProfile));
    }
    // Here Esc is the way out again, which shows that the prompt is really waiting and that the
    // notice's wait is over.
    run.Keys({"Escape"});
    ExpectOrderlyEnd(run, kNodeProfile);
    EXPECT_THAT(Listing(work.path()), UnorderedElementsAre("UPDATE.DAT", "A.CFG"));
  }
}

// Past a file-size limit the write fails like a full disk: the trap's notice, then the
// directory prompt, and no new or temporary file is left.
TEST_F(EndToEndTest, AFileSizeLimitIsTrappedLikeAFullDisk) {
  TempDir work;
  // Each line is 44 bytes, so the loop stops after 6819 lines with 300036 bytes. The rewritten
  // file would be about as large, far beyond the 51200 bytes allowed, so the limit is hit during
  // the write itself.
  std::string input;
  while (input.size() < 300000) input += "CONF=7,40 a conference line with some text\r\n";
  // Written by the test process, which is not under the limit: the ulimit applies to the pane's
  // shell and what it starts. That is how an input larger than the limit can exist.
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}, {"A.CFG", input}});
  ProgramRun run("quvant", work.path(), 80, 25, "ulimit -f 100");  // 51200 bytes
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kNodeProfile));
  const std::string directory = work.path().string();
  ASSERT_TRUE(EnterDirectory(run, kNodeProfile, directory));
  run.Type("A.CFG");
  run.Keys({"Enter"});
  // The directory does exist. The trap shows the same words as for a wrong path, so the directory
  // in row 10, without the "/missing" of the other test, is what the notice is about.
  ASSERT_TRUE(run.WaitFor("the trap's notice", [&](const Pane& pane) {
    return CentredAt(pane, 10, directory) && CentredAt(pane, 12, "Path Not Found!") &&
           CentredAt(pane, 24, kAnyKey);
  }));
  run.Keys({"Enter"});
  ASSERT_TRUE(AtDirectoryPrompt(run, kNodeProfile));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kNodeProfile);
  EXPECT_THAT(Listing(work.path()), UnorderedElementsAre("UPDATE.DAT", "A.CFG"));
}

// Two old new files that differ only in case: the final screen could name the one not
// rewritten, so the run ends in the trap's notice and neither changes.
TEST_F(EndToEndTest, NewFileNamesThatOnlyCaseTellsApartAreRefused) {
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap},
                     {"A.CFG", "CONF=7,40\r\n"},
                     {"CORVAN.NEW", "upper\r\n"},
                     {"Corvan.New", "mixed\r\n"}});
  // Where case is ignored the second of the two names overwrites the first, leaving three files
  // and nothing ambiguous to test. This can only be seen once the files have been written.
  if (Listing(work.path()).size() < 4) GTEST_SKIP() << "this file system ignores letter case";
  ProgramRun run("quvant", work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kNodeProfile));
  const std::string directory = work.path().string();
  ASSERT_TRUE(EnterDirectory(run, kNodeProfile, directory));
  run.Type("A.CFG");
  run.Keys({"Enter"});
  // The input and the map are in order here, as in the other tests, so the two old files are what
  // brings up the notice.
  ASSERT_TRUE(run.WaitFor("the trap's notice", [&](const Pane& pane) {
    return CentredAt(pane, 10, directory) && CentredAt(pane, 12, "Path Not Found!");
  }));
  run.Keys({"Enter"});
  ASSERT_TRUE(AtDirectoryPrompt(run, kNodeProfile));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kNodeProfile);
  // The exact list also rules out a third file: in a directory with no old file the output is
  // created as "corvan.new", which would count here as one more entry.
  EXPECT_THAT(Listing(work.path()),
              UnorderedElementsAre("UPDATE.DAT", "A.CFG", "CORVAN.NEW", "Corvan.New"));
  EXPECT_EQ(ReadFile(work.path() / "CORVAN.NEW"), "upper\r\n");
  EXPECT_EQ(ReadFile(work.path() / "Corvan.New"), "mixed\r\n");
}

// A file whose name the screen cannot show is typed with "?" where the "?" stands.
TEST_F(EndToEndTest, AFileNamedOutsideTheCodePageIsUpdatedByItsRendering) {
  TempDir work;
  // One character in three bytes of UTF-8 that code page 437 does not have. It takes a single "?"
  // on the screen.
  const std::string name = "\xE6\x97\xA5.CFG";  // shows as ?.CFG
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}, {name, "CONF=7,40\r\n"}});
  ProgramRun run("quvant", work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kNodeProfile));
  const std::string directory = work.path().string();
  ASSERT_TRUE(EnterDirectory(run, kNodeProfile, directory));
  // The extension is typed in small letters while the file has capitals, so the match must also
  // disregard case.
  run.Type("?.cfg");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitFor("the final screen", [&](const Pane& pane) {
    return CentredAt(pane, 10, kNodeProfile.savedMessage);
  }));
  run.Keys({"Enter"});
  ExpectOrderlyEnd(run, kNodeProfile);
  // 40 becomes 102 through the map's first pair, 41 to 103, which shows that the right file was
  // found and read.
  EXPECT_EQ(ReadFile(work.path() / "corvan.new"), "CONF=7,102\r\n");
  EXPECT_EQ(ReadFile(work.path() / name), "CONF=7,40\r\n");
}

// A start-up directory whose path passes the host's limit of 4096 bytes still holds its
// map, and a directory typed relative to it is updated.
TEST_F(EndToEndTest, AStartDirectoryBeyondThePathLimitIsUsedAsAnyOther) {
  TempDir work;
  const std::string level(200, 'd');
  // 25 levels of 200 characters and a separator each make 5025 bytes, enough to pass 4096 whatever
  // the temporary directory's own path adds.
  constexpr int kLevels = 25;
  std::string descend;
  {
    // The tree is made one relative step at a time, since its full path could not be passed to a
    // system call. That moves the whole test process, so the old directory is remembered and
    // restored at the end of the block.
    const fs::path previous = fs::current_path();
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    for (int depth = 0; depth < kLevels; ++depth) {
      ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
      ASSERT_EQ(chdir(level.c_str()), 0);
      // Builds one shell command that walks down the same 25 steps, joined with "&&" so that it
      // stops at the first one that fails. With -P the shell goes to the real directory and does
      // not work from a path it has pieced together.
      descend += (depth == 0 ? "cd -P " : " && cd -P ") + level;
    }
    std::ofstream("UPDATE.DAT", std::ios::binary) << kNodeMap;
    std::ofstream("A.CFG", std::ios::binary) << "CONF=7,40\r\n";
    fs::current_path(previous);
  }
  {
    // If the descent fails the shell exits, so the program is not started in some directory
    // halfway down. The enclosing block ends the run before the tree is read and removed.
    ProgramRun run("quvant", work.path(), 80, 25, descend + " || exit 1");
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kNodeProfile));
    // "." is the start-up directory itself, so both the map and the input are reached without a
    // full path.
    ASSERT_TRUE(EnterDirectory(run, kNodeProfile, "."));
    run.Type("A.CFG");
    run.Keys({"Enter"});
    ASSERT_TRUE(run.WaitFor("the final screen", [&](const Pane& pane) {
      return CentredAt(pane, 10, kNodeProfile.savedMessage) &&
             CentredAt(pane, 12, testing::Concat({".", kNodeProfile.outputDisplayName}));
    }));
    run.Keys({"Enter"});
    ExpectOrderlyEnd(run, kNodeProfile);
  }
  // The tree is too deep to read or remove by path.
  const CommandResult check = RunCommand(
      {"sh", "-c",
       "cd " + ShellQuoted(work.path().string()) + " && " + descend + " && cat corvan.new"});
  EXPECT_EQ(check.output, "CONF=7,102\r\n");
  EXPECT_EQ(RunCommand({"rm", "-rf", (work.path() / level).string()}).status, 0);
}

// One continuous edit: each step starts from the text, the cursor and the insert or overwrite mode
// the step before it left. Adding, dropping or reordering a step changes what the later ones must
// expect.
TEST_F(EndToEndTest, TheFieldEditsWithTheTerminalsKeys) {
  struct Step {
    const char* what;
    const char* key;   // a named key, or nullptr
    const char* text;  // typed as it stands, or nullptr
    // The text without the blanks after it; the comparison fills it up to the 68 cells of the
    // field.
    const char* field;
    int cell;  // the edit position afterwards
  };
  const Step steps[] = {
      {"typing", nullptr, "abc def", "abc def", 8},
      {"Home", "Home", nullptr, "abc def", 1},
      {"End: one past the last character", "End", nullptr, "abc def", 8},
      {"Ctrl+Left from a blank: the word before", "C-Left", nullptr, "abc def", 5},
      {"Ctrl+Left from a word's first character: the word before", "C-Left", nullptr, "abc def", 1},
      {"Ctrl+Right: the next word", "C-Right", nullptr, "abc def", 5},
      {"Insert", "IC", nullptr, "abc def", 5},
      {"typing in insert mode pushes the rest right", nullptr, "X", "abc Xdef", 6},
      {"Delete pulls the rest left", "DC", nullptr, "abc Xef", 6},
      {"Backspace in insert mode pulls the rest left", "BSpace", nullptr, "abc ef", 5},
      {"Insert again: overwrite", "IC", nullptr, "abc ef", 5},
      {"typing in overwrite mode replaces", nullptr, "Y", "abc Yf", 6},
      {"Backspace in overwrite mode leaves a blank", "BSpace", nullptr, "abc  f", 5},
      {"End", "End", nullptr, "abc  f", 7},
      {"typing at the end", nullptr, "g", "abc  fg", 8},
      {"Ctrl+Right past the last word ends the edit; it resumes at cell 1", "C-Right", nullptr,
       "abc  fg", 1},
      {"End", "End", nullptr, "abc  fg", 8},
      {"Tab ends the edit; it resumes at cell 1 with the text kept", "Tab", nullptr, "abc  fg", 1},
  };
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
  ProgramRun run("quvant", work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kNodeProfile));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A step has either a key or a text. Pressing Insert changes nothing on the screen, so its own
    // wait passes at once, and the typing or deleting step after it is what proves the mode.
    if (step.key != nullptr) run.Keys({step.key});
    if (step.text != nullptr) run.Type(step.text);
    ASSERT_TRUE(run.WaitFor(std::string("the field to show \"") + step.field + "\" at cell " +
                                std::to_string(step.cell),
                            [&](const Pane& pane) {
                              // Cell 1 is column 5, hence 4 + cell: cell 8 is column 12. Checking
                              // the prompt as well shows that a key which ends the edit, such as
                              // Tab, still leads back to the same question.
                              return DirectoryField(pane) == Padded(step.field, 68) &&
                                     CursorAt(pane, 14, 4 + step.cell) &&
                                     CentredAt(pane, 10, kNodeProfile.dirPrompt);
                            }));
  }
  // What the editor handed back is what the directory check saw.
  run.Keys({"Enter"});
  // The two blanks in "abc  fg" matter: one was typed, the other was left by Backspace in
  // overwrite mode. Both must have reached the program as part of the text.
  ASSERT_TRUE(run.WaitFor("the notice naming the edited text", [&](const Pane& pane) {
    return CentredAt(pane, 10, "abc  fg") && CentredAt(pane, 12, "Path Not Found!");
  }));
  run.Keys({"Enter"});
  ASSERT_TRUE(AtDirectoryPrompt(run, kNodeProfile));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kNodeProfile);
}

TEST_F(EndToEndTest, ThePromptScreenShowsThePcGlyphsAndColours) {
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
  ProgramRun run("quvar", work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kHubProfile));
  const int promptLeft = CentredColumn(kHubProfile.dirPrompt);
  // The last column of the prompt, not one past it: ten characters starting in column 36 end in
  // column 45.
  const int promptRight = promptLeft + static_cast<int>(kHubProfile.dirPrompt.size()) - 1;
  struct Region {
    const char* what;
    // All four limits are included and count from 1, so a single cell has top equal to bottom and
    // left equal to right.
    int top, bottom, left, right;
    const char* glyph;  // every cell's, or nullptr for any
    int fg, bg;
  };
  // The box takes rows 9 to 15 and columns 3 to 74. Its shadow is the same area moved down one row
  // and right two columns, rows 10 to 16 and columns 5 to 76, of which only the part outside the
  // box is seen. The shadow keeps the shade character and changes only its colours, so a check of
  // glyphs alone would miss it.
  const Region regions[] = {
      {"top bar", 1, 1, 1, 80, " ", kBlack, kLightGrey},
      {"title bar", 2, 2, 1, 80, nullptr, kBlack, kLightGrey},
      {"shade above the box", 3, 8, 1, 80, "░", kWhite, kBlue},
      {"box top-left corner", 9, 9, 3, 3, "┌", kWhite, kBlue},
      {"box top edge", 9, 9, 4, 73, "─", kWhite, kBlue},
      {"box top-right corner", 9, 9, 74, 74, "┐", kWhite, kBlue},
      {"box left edge", 10, 14, 3, 3, "│", kWhite, kBlue},
      {"box right edge", 10, 14, 74, 74, "│", kWhite, kBlue},
      {"box interior", 11, 11, 4, 73, " ", kWhite, kBlue},
      {"prompt text", 10, 10, promptLeft, promptRight, nullptr, kYellow, kBlue},
      {"field", 14, 14, 5, 72, " ", kBlack, kLightGrey},
      {"box bottom-left corner", 15, 15, 3, 3, "└", kWhite, kBlue},
      {"box bottom edge", 15, 15, 4, 73, "─", kWhite, kBlue},
      {"box bottom-right corner", 15, 15, 74, 74, "┘", kWhite, kBlue},
      {"shadow right of the box", 10, 16, 75, 76, "░", kLightGrey, kBlack},
      {"shadow under the box", 16, 16, 5, 76, "░", kLightGrey, kBlack},
      {"shade left of the shadow", 16, 16, 1, 4, "░", kWhite, kBlue},
      {"shade below", 17, 23, 1, 80, "░", kWhite, kBlue},
      {"blank status bar", 24, 24, 1, 80, " ", kBlack, kLightGrey},
      {"status bar", 25, 25, 1, 80, nullptr, kBlack, kLightGrey},
  };
  const Pane pane = run.Styled();
  for (const Region& region : regions) {
    SCOPED_TRACE(region.what);
    for (int row = region.top; row <= region.bottom; ++row) {
      for (int column = region.left; column <= region.right; ++column) {
        const PaneCell& cell = pane.At(row, column);
        const bool ok = (region.glyph == nullptr || cell.glyph == region.glyph) &&
                        cell.fg == region.fg && cell.bg == region.bg;
        // Stops at the first wrong cell. A region out of place by one row would otherwise report
        // up to 80 failures, each with a dump of the whole pane.
        ASSERT_TRUE(ok) << "row " << row << ", column " << column << ": \"" << cell.glyph
                        << "\" in colour " << cell.fg << " on " << cell.bg << "\n"
                        << pane.Dump();
      }
    }
  }
  EXPECT_TRUE(CentredAt(pane, 2, kHubProfile.backdropTitle));
  EXPECT_TRUE(CentredAt(pane, 25, kPromptStatus));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kHubProfile);
}

TEST_F(EndToEndTest, TheTerminalComesBackAsItWasOnEveryWayOut) {
  struct Case {
    const char* what;
    bool terminate;  // by SIGTERM instead of Esc
    // The status as the shell reports it. A child ended by a signal counts as 128 plus the
    // signal's number, so SIGTERM, 15, gives 143.
    int status;
  };
  const Case cases[] = {
      {"Esc at the directory prompt", false, 0},
      {"terminated at the directory prompt", true, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
    ProgramRun run("pelk", work.path());
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kPellixProfile));
    // While the program runs the terminal is in its raw mode, so the check below means
    // something.
    EXPECT_NE(run.SettingsNow(), run.SettingsBefore());
    // The second digit is the keypad, 1 for transmit mode. The first is the cursor keys, which
    // stay in normal mode during the run, so "00" is expected once the program has ended.
    EXPECT_EQ(run.KeypadModes(), "01");
    if (c.terminate) {
      // The program is the direct child of the pane's shell. The signal is sent only if there is
      // exactly one child, so no other process can be hit by mistake.
      const std::vector<pid_t> children = ChildrenOf(run.ShellPid());
      ASSERT_EQ(children.size(), 1u);
      ASSERT_EQ(kill(children[0], SIGTERM), 0);
    } else {
      run.Keys({"Escape"});
    }
    // ExpectOrderlyEnd does not fit both cases, as it demands status 0 and the closing lines. The
    // terminal's settings and modes are therefore checked one by one.
    const std::optional<int> status = run.WaitForExit();
    ASSERT_TRUE(status.has_value()) << run.Glyphs().Dump();
    EXPECT_EQ(*status, c.status) << "stderr: " << run.Control("stderr");
    ExpectSettingsKept(run);
    const Pane after = run.Glyphs();
    EXPECT_FALSE(after.alternateScreen);
    EXPECT_TRUE(after.cursorVisible);
    EXPECT_FALSE(after.Contains("░")) << after.Dump();
    EXPECT_EQ(run.KeypadModes(), "00") << "the keypad left in transmit mode";
  }
}

// No key is sent in this test: the program has to notice the size and end by itself, before it has
// drawn anything.
TEST_F(EndToEndTest, ATooSmallTerminalIsRefusedAndLeftUntouched) {
  struct Case {
    int columns, rows;
  };
  // Too small both ways, then one column short, then one row short, so each dimension is tested on
  // its own right at the limit.
  for (const Case c : {Case{70, 20}, Case{79, 25}, Case{80, 24}}) {
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    SCOPED_TRACE(size);
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
    ProgramRun run("brimo", work.path(), c.columns, c.rows);
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_EQ(run.Size(), size);
    const std::optional<int> status = run.WaitForExit();
    ASSERT_TRUE(status.has_value()) << run.Glyphs().Dump();
    EXPECT_NE(*status, 0);
    // The message says what is needed and what there is.
    const std::string complaint = run.Control("stderr");
    // Leaves the wording open: "80x25" and "80 by 25" both match, since one to five characters
    // that are not digits may stand between the numbers.
    EXPECT_TRUE(std::regex_search(complaint, std::regex("80\\D{1,5}25"))) << complaint;
    EXPECT_TRUE(std::regex_search(
        complaint, std::regex(std::to_string(c.columns) + "\\D{1,5}" + std::to_string(c.rows))))
        << complaint;
    ExpectSettingsKept(run);
    const Pane pane = run.Glyphs();
    EXPECT_FALSE(pane.alternateScreen);
    EXPECT_TRUE(pane.cursorVisible);
    // The message goes to stderr, which is read separately above, so the pane itself has to be
    // blank in every row.
    for (int row = 1; row <= c.rows; ++row) {
      EXPECT_EQ(TrimmedRight(pane.Row(row)), "") << "row " << row << "\n" << pane.Dump();
    }
    EXPECT_THAT(Listing(work.path()), UnorderedElementsAre("UPDATE.DAT"));
  }
}

// The size changes while an edit is under way. Text, cursor and prompt must all survive, and the
// screen must come back without a key being pressed.
TEST_F(EndToEndTest, ShrinkingTheTerminalHidesTheScreenUntilItFitsAgain) {
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
  ProgramRun run("quvant", work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kNodeProfile));
  run.Type("abc");
  ASSERT_TRUE(run.WaitFor("the text typed", [&](const Pane& pane) {
    return DirectoryField(pane) == Padded("abc", 68) && CursorAt(pane, 14, 8);
  }));
  run.Resize(70, 20);
  // The rows are joined because the place of the note is not laid down here, only that it names
  // the size needed. The column count makes sure the capture was taken after the resize, and the
  // prompt must be gone.
  ASSERT_TRUE(run.WaitFor("a note asking for a larger terminal", [&](const Pane& pane) {
    std::string shown;
    for (int row = 1; row <= 20; ++row) shown += pane.Row(row) + "\n";
    return pane.columns == 70 && !pane.Contains("░") &&
           !pane.Contains(Utf8(kNodeProfile.dirPrompt)) &&
           std::regex_search(shown, std::regex("80\\D{1,5}25"));
  }));
  run.Resize(80, 25);
  ASSERT_TRUE(run.WaitFor("the prompt back with its text", [&](const Pane& pane) {
    return pane.columns == 80 && CentredAt(pane, 2, kNodeProfile.backdropTitle) &&
           CentredAt(pane, 10, kNodeProfile.dirPrompt) && pane.At(3, 1).glyph == "░" &&
           DirectoryField(pane) == Padded("abc", 68) && CursorAt(pane, 14, 8);
  }));
  // Shows that the edit itself went on and was not merely redrawn: the next character lands behind
  // "abc" and the cursor moves from column 8 to 9.
  run.Type("d");
  ASSERT_TRUE(run.WaitFor("the next key in the field", [&](const Pane& pane) {
    return DirectoryField(pane) == Padded("abcd", 68) && CursorAt(pane, 14, 9);
  }));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kNodeProfile);
}

TEST_F(EndToEndTest, AKeyTypedWhileTheScreenIsHiddenDoesNotAnswerIt) {
  // The first program's key is Enter, the same key that is sent below while the screen is hidden,
  // so the key ignored there is one that does end the wait when the screen can be seen.
  const Program program = Programs().front();
  const UpdaterProfile& profile = *program.profile;
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", program.map}, {program.inputName, program.input}});
  ProgramRun run(program.name, work.path());
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, profile));
  const std::string directory = work.path().string();
  ASSERT_TRUE(EnterDirectory(run, profile, directory));
  run.Type(program.inputName);
  run.Keys({"Enter"});
  // Used before and after the resize. The width of 80 keeps a capture from the narrow phase from
  // passing as the screen restored.
  auto finalScreen = [&](const Pane& pane) {
    return pane.columns == 80 && CentredAt(pane, 10, profile.savedMessage) &&
           CentredAt(pane, 25, kAnyKey);
  };
  ASSERT_TRUE(run.WaitFor("the final screen", finalScreen));
  run.Resize(70, 20);
  ASSERT_TRUE(run.WaitFor("a note asking for a larger terminal", [&](const Pane& pane) {
    return pane.columns == 70 && !pane.Contains(Utf8(profile.savedMessage));
  }));
  run.Keys({"Enter"});
  // Gives the program time to receive the key while the terminal is still too small. If the resize
  // overtook it, the key would arrive on a visible screen and would rightly end the run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.Resize(80, 25);
  ASSERT_TRUE(run.WaitFor("the final screen back", finalScreen));
  // Given time to act on the key, the program must still be showing the screen.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // "(none)" is what is read as long as no exit status has been recorded, so this says that the
  // program is still running.
  EXPECT_EQ(run.Control("status"), "(none)") << "the key typed unseen ended the run";
  EXPECT_TRUE(finalScreen(run.Glyphs())) << run.Glyphs().Dump();
  run.Keys({program.anyKey});
  ExpectOrderlyEnd(run, profile);
}

TEST_F(EndToEndTest, ALargerTerminalShowsTheScreenCentredOnABlackSurround) {
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
  ProgramRun run("quvar", work.path(), 100, 31);
  ASSERT_TRUE(run.started()) << run.error();
  constexpr int kTop = 3;  // (31 - 25) / 2 rows above, (100 - 80) / 2 columns to the left
  constexpr int kLeft = 10;
  const std::string_view title = kHubProfile.backdropTitle;
  // Row r and column c of the 80x25 screen are looked for at kTop + r and kLeft + c: the title in
  // row 5 and the line asking for a key in row 28.
  ASSERT_TRUE(run.WaitFor(
      "the intro, centred",
      [&](const Pane& pane) {
        return pane.Text(kTop + 2, kLeft + CentredColumn(title), static_cast<int>(title.size())) ==
                   Utf8(title) &&
               pane.Text(kTop + 25, kLeft + CentredColumn(kAnyKey),
                         static_cast<int>(kAnyKey.size())) == Utf8(kAnyKey);
      },
      true));
  const Pane pane = run.Styled();
  // The two far corners of the shaded area, rows 3 and 23 of the screen, found here at row 6,
  // column 11 and row 26, column 90.
  EXPECT_EQ(pane.At(kTop + 3, kLeft + 1).glyph, "░");
  EXPECT_EQ(pane.At(kTop + 23, kLeft + 80).glyph, "░");
  EXPECT_EQ(pane.At(kTop + 1, kLeft + 1).bg, kLightGrey);
  EXPECT_EQ(pane.At(kTop + 25, kLeft + 80).bg, kLightGrey);
  struct Outside {
    int row, column;
  };
  // The first and last points are corners of the terminal. The other four lie one cell beyond the
  // screen, which fills rows 4 to 28 and columns 11 to 90: above it, left of it, right of it and
  // below it.
  for (const Outside o :
       {Outside{1, 1}, Outside{kTop, kLeft + 1}, Outside{kTop + 1, kLeft},
        Outside{kTop + 25, kLeft + 81}, Outside{kTop + 26, kLeft + 80}, Outside{31, 100}}) {
    SCOPED_TRACE("row " + std::to_string(o.row) + ", column " + std::to_string(o.column));
    EXPECT_EQ(pane.At(o.row, o.column).glyph, " ");
    EXPECT_EQ(pane.At(o.row, o.column).bg, kBlack);
  }
  run.Keys({"Enter"});
  // The cursor has to be shifted along with the text, to row 17 and column 15, or typing would
  // appear outside the field.
  ASSERT_TRUE(run.WaitFor("the directory prompt, centred", [&](const Pane& shown) {
    return CursorAt(shown, kTop + 14, kLeft + 5) &&
           shown.Text(kTop + 10, kLeft + CentredColumn(kHubProfile.dirPrompt),
                      static_cast<int>(kHubProfile.dirPrompt.size())) ==
               Utf8(kHubProfile.dirPrompt);
  }));
  run.Keys({"Escape"});
  ExpectOrderlyEnd(run, kHubProfile);
}

// The terminal's own description switches the keypad to transmit mode for the run and
// back after it, the cursor keys left in normal mode, where Ctrl tells PuTTY's arrows
// apart; a TERM without a description leaves both alone, and the keys work both ways.
TEST_F(EndToEndTest, TheKeypadModeFollowsTheTerminalsDescription) {
  struct Case {
    const char* what;
    const char* environment;
    const char* modesDuringTheRun;
  };
  // An empty environment keeps the TERM that ProgramRun exports, tmux-256color. The second case
  // replaces it, as the setup runs after that export.
  const Case cases[] = {
      {"tmux's own description", "", "01"},
      {"a TERM no description is found for", "export TERM=no-such-terminal", "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
    ProgramRun run("quvant", work.path(), 80, 25, c.environment);
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kNodeProfile));
    EXPECT_EQ(run.KeypadModes(), c.modesDuringTheRun);
    run.Type("abc def");
    // After Home, Ctrl+Right goes to cell 5 and the X pushed in gives "abc Xdef". End and Left put
    // the cursor on the "f" in cell 8, Delete takes the "f", and Backspace takes the "e" before
    // it. That leaves "abc Xd" with the cursor in cell 7, column 11.
    run.Keys({"Home", "C-Right", "IC"});
    run.Type("X");
    run.Keys({"End", "Left", "DC", "BSpace"});
    ASSERT_TRUE(run.WaitFor("the keys' edits", [&](const Pane& pane) {
      return DirectoryField(pane) == Padded("abc Xd", 68) && CursorAt(pane, 14, 4 + 7);
    }));
    run.Keys({"Escape"});
    ExpectOrderlyEnd(run, kNodeProfile);
    EXPECT_EQ(run.KeypadModes(), "00");
  }
}

// COLORTERM comes from the terminal outside; GNU screen cannot pass 24-bit colour on, so
// there the palette colours are used whatever it says.
TEST_F(EndToEndTest, TwentyFourBitColourOnlyWhereItReachesTheScreen) {
  struct Case {
    const char* what;
    const char* environment;
    bool rgb;
  };
  // The third and the last case set the same TERM and COLORTERM and differ only in STY, which GNU
  // screen sets for its sessions. TERM by itself therefore does not decide: the last case must
  // still get 24-bit colour. The fourth has neither STY nor TMUX, which leaves the TERM as the
  // only sign.
  const Case cases[] = {
      {"tmux, COLORTERM=truecolor", "export COLORTERM=truecolor", true},
      {"tmux, no COLORTERM", "", false},
      {"GNU screen, COLORTERM=truecolor from outside",
       "export STY=4242.pts-1.host TERM=screen-256color COLORTERM=truecolor", false},
      {"GNU screen by its TERM alone, as over ssh",
       "export TERM=screen COLORTERM=24bit; unset TMUX", false},
      {"tmux under the TERM it once used", "export TERM=screen-256color COLORTERM=truecolor", true},
  };
  // A bit above the 24 bits of the colour, which marks a cell's colour as a direct value and keeps
  // it apart from a palette number.
  constexpr int kRgb = 0x1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
    ProgramRun run("quvar", work.path(), 80, 25, c.environment);
    ASSERT_TRUE(run.started()) << run.error();
    ASSERT_TRUE(PastIntro(run, kHubProfile));
    const Pane pane = run.Styled();
    // Two cells are enough for three colours: the backdrop gives white on blue, the first cell of
    // the field gives light grey. The 24-bit values below are the same colours written out.
    const PaneCell& shade = pane.At(3, 1);
    const PaneCell& field = pane.At(14, 5);
    if (c.rgb) {
      EXPECT_EQ(shade.fg, kRgb | 0xFFFFFF);
      EXPECT_EQ(shade.bg, kRgb | 0x0000AA);
      EXPECT_EQ(field.bg, kRgb | 0xAAAAAA);
    } else {
      EXPECT_EQ(shade.fg, kWhite);
      EXPECT_EQ(shade.bg, kBlue);
      EXPECT_EQ(field.bg, kLightGrey);
    }
    run.Keys({"Escape"});
    ExpectOrderlyEnd(run, kHubProfile);
  }
}

// GNU screen itself between tmux and the program, COLORTERM=truecolor set outside: the
// colours that reach the pane are the palette's, not lost.
TEST_F(EndToEndTest, InsideGnuScreenTheColoursStayWithTrueColourClaimedOutside) {
  if (!OnPath("screen")) GTEST_SKIP() << "GNU screen is not on PATH";
  TempDir work;
  Fill(work.path(), {{"UPDATE.DAT", kNodeMap}});
  // The start-up message would wait for a key and take the Enter meant for the intro. With
  // autodetach off, a session whose terminal goes away ends with it and is not left running in the
  // background.
  WriteFile(work.path() / "screenrc", "startup_message off\nautodetach off\n");
  // The launcher goes in front of the quoted program path, so the pane's shell runs screen, and
  // screen runs the program.
  ProgramRun run("quvar", work.path(), 80, 25, "export COLORTERM=truecolor",
                 "screen -c " + ShellQuoted((work.path() / "screenrc").string()));
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(PastIntro(run, kHubProfile));
  const Pane pane = run.Styled();
  EXPECT_EQ(pane.At(3, 1).glyph, "░");
  // White on blue as palette colours shows that the program did not act on COLORTERM: the expected
  // values carry no 24-bit mark.
  EXPECT_EQ(pane.At(3, 1).fg, kWhite) << pane.Dump();
  EXPECT_EQ(pane.At(3, 1).bg, kBlue);
  EXPECT_EQ(pane.At(14, 5).bg, kLightGrey);
  EXPECT_EQ(pane.At(10, CentredColumn(kHubProfile.dirPrompt)).fg, kYellow);
  run.Keys({"Escape"});
  // Only the end of the run is checked. Its status and what is left on the pane come from screen
  // here, not straight from the program.
  EXPECT_TRUE(run.WaitForExit().has_value()) << run.Glyphs().Dump();
}

// Without a terminal there is no screen to draw on: a message and a non-zero status,
// and not one control sequence written. Needs no tmux.
TEST(WithoutATerminal, EachProgramRefusesWithAMessage) {
  for (const ProgramSample& program : ProgramSamples()) {
    SCOPED_TRACE(program.name);
    TempDir work;
    WriteFile(work.path() / "UPDATE.DAT", program.map);
    // exec puts the program in the shell's place, so the status is the program's own. The path and
    // the directory are quoted because both pass through the shell.
    const CommandResult result =
        RunCommand({"sh", "-c",
                    "cd " + ShellQuoted(work.path().string()) + " && exec " +
                        ShellQuoted(std::string(UPDATER_BIN_DIR) + "/" + program.name)});
    EXPECT_EQ(result.status, 1);
    // Compared as a whole, so a single control sequence before or after the message would fail the
    // test.
    EXPECT_EQ(result.output,
              std::string(program.name) + ": standard input and output must be a terminal\n");
    EXPECT_THAT(Listing(work.path()), UnorderedElementsAre("UPDATE.DAT"));
  }
}

}  // namespace
}  // namespace updater
