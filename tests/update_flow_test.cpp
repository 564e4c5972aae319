// Whole-program runs of the four updaters on the console model, in real temporary
// directories, with a scripted keyboard; the screen is read at every wait.

#include "update_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "faulty_file_system.h"
#include "files_and_processes.h"
#include "golden.h"
#include "posix_file_system.h"
#include "profiles.h"
#include "program_samples.h"
#include "screen_dump.h"
#include "screen_layout.h"
#include "scripted_host.h"
#include "test_support.h"

namespace updater {
namespace {

using testing::Concat;
using testing::MapBytes;
using testing::ProgramSample;
using testing::ProgramSamples;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The length turns into an inclusive end column, and columns count from 1. Text(screen, 14, 5, 68)
// therefore reads columns 5 to 72, which is the whole directory field.
std::string Text(const ScreenState& screen, int row, int column, std::size_t length) {
  return CellsText(screen, row, column, column + static_cast<int>(length) - 1);
}

// The text centred on a row, checked by cells so the surrounding row may hold anything.
::testing::AssertionResult CentredAt(const ScreenState& screen, int row, std::string_view text) {
  // Only as many cells as the text has are read, from the column where a centred text would start.
  // The 23 characters of "Hit Any Key to Continue" start at column 29 and end at column 51, and
  // whatever stands outside that span goes unchecked.
  const std::string shown = Text(screen, row, CentredColumn(text), text.size());
  if (shown == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "row " << row << " shows \"" << shown << "\" where \"" << text << "\" was expected\n"
         << DumpScreen(screen);
}

// Each key read is a wait; these find the waits that matter by what they show.
std::vector<std::size_t> NoticeWaits(const ScriptedHost& host) {
  // Positions are collected rather than screens, so a test can also look at the wait that follows
  // a notice by adding one.
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < host.waits().size(); ++k) {
    // The bell count belongs to the single wait and does not add up over a run: nine notices in
    // one run each show 10. A prompt or intro reached without a notice shows 0 and is passed over.
    if (host.waits()[k].bellsBefore > 0) found.push_back(k);
  }
  return found;
}

// Only the letters A to Z change, whatever the locale. The text is taken by value, so the caller's
// string keeps its case and the changed copy is returned.
std::string Lower(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// The node rule matches its second number plus one: 41 -> 103 serves "CONF=7,40".
const std::string kSampleMap = MapBytes({{41, 103}, {101, 9}, {1, 5}});

// A key for the intro, then the directory and the file name, each ended with Enter.
ScriptedHost& AnswerBothPrompts(ScriptedHost& host, std::string_view directory,
                                std::string_view name) {
  // The host is returned so that a test can chain the key that answers whatever comes next: a
  // final screen, a notice or another prompt.
  return host.Type("x").Answer(directory).Answer(name);
}

// 5000 conference lines, about 100 kB: long enough that a fault after 70000 bytes
// strikes in the middle of the pass, with the new file open.
std::string ManyConferenceLines() {
  std::string lines;
  // A line takes 17 characters plus its number, so the 5000 lines come to 103890 bytes. A read
  // that fails after 70000 bytes thus always has lines behind it and lines still to come.
  for (int i = 0; i < 5000; ++i) lines += "CONF=7,40 line " + std::to_string(i) + "\r\n";
  return lines;
}

// Each test gets a new temporary directory with two sides: the start-up directory, where the map
// is looked for, and the target directory, which holds the file to update. Both are empty at
// first, so a test that writes no UPDATE.DAT runs without a map.
class FlowTest : public ::testing::Test {
 protected:
  // The file system member is built before this body runs, so at that moment the start-up
  // directory does not exist yet. Both directories must be created here, before a test uses them.
  FlowTest() : start_(dir_ / "start"), target_(dir_ / "target") {
    std::filesystem::create_directories(start_);
    std::filesystem::create_directories(target_);
  }

  int Run(const UpdaterProfile& profile) { return Run(profile, files_); }
  // The second form takes a file system that wraps the plain one, for tests in which a call is
  // made to fail.
  int Run(const UpdaterProfile& profile, FileSystem& fileSystem) {
    Console console(host_);
    const int status = UpdateFlow(profile, console, fileSystem);
    // The console lives only as long as this call, so its last screen is copied out for the test
    // to look at afterwards.
    final_ = console.screen();
    return status;
  }

  // Typed relative to the start-up directory, so screens do not depend on the temp path.
  std::string TargetText() const { return "..\\target"; }
  // An index past the last wait throws here and fails the test, where plain indexing would read
  // beyond the end.
  const ScreenState& WaitScreen(std::size_t k) const { return host_.waits().at(k).screen; }

  // The order of these members matters. The two paths are built from the temporary directory and
  // the file system from the start-up path, so each must be declared after the one it needs; on
  // destruction the temporary directory goes last.
  TempDir dir_;
  std::filesystem::path start_;
  std::filesystem::path target_;
  PosixFileSystem files_{start_.string()};
  ScriptedHost host_;
  // Only Run fills this. A test that builds its own console must read that console's screen
  // instead.
  ScreenState final_;
};

// No map is written, so each program goes straight to its notice. The single scripted key answers
// it, and the program then ends with its two closing lines and status 0.
TEST_F(FlowTest, MissingMapShowsTheSearchedPathAndEndsWithTheClosingLines) {
  for (const ProgramSample& program : ProgramSamples()) {
    SCOPED_TRACE(program.name);
    // A host and a console for each program keep the waits, bells and kept lines of one run out of
    // the next.
    ScriptedHost host;
    host.Type("x");
    Console console(host);
    ASSERT_EQ(UpdateFlow(*program.profile, console, files_), 0);
    // One wait means that the key given to the notice ends the program; neither the intro nor a
    // prompt comes after it.
    ASSERT_EQ(host.waits().size(), 1u);
    const ScreenState& notice = host.waits()[0].screen;
    EXPECT_EQ(host.waits()[0].bellsBefore, 10);
    // The path is joined with a backslash whatever separators the current directory itself
    // contains, so the expected text is put together in the same way.
    EXPECT_TRUE(CentredAt(notice, 10, files_.CurrentDirectory() + "\\UPDATE.DAT"));
    EXPECT_TRUE(CentredAt(notice, 12, "File Not Found!"));
    for (int k = 0; k < 3; ++k) {
      const auto line = program.profile->missingMapLines[static_cast<std::size_t>(k)];
      EXPECT_EQ(Text(notice, 14 + k, 5, line.size()), line);
      EXPECT_EQ(AttributeAt(notice, 14 + k, 5), Attribute(kWhite, kBlue));
    }
    // Row 24 is grey only under the key hint; row 25 is a full grey bar.
    EXPECT_TRUE(CentredAt(notice, 24, "Hit Any Key to Continue"));
    EXPECT_EQ(AttributeAt(notice, 24, 29), Attribute(kBlack, kLightGrey));
    // Column 28 is the cell just left of the hint, which starts at column 29, so this pins the
    // edge of the grey part.
    EXPECT_EQ(AttributeAt(notice, 24, 28), Attribute(kLightGrey, kBlack));
    EXPECT_EQ(RowText(notice, 25), std::string(80, ' '));
    EXPECT_EQ(AttributeAt(notice, 25, 1), Attribute(kBlack, kLightGrey));
    EXPECT_EQ(AttributeAt(notice, 25, 80), Attribute(kBlack, kLightGrey));

    const ScreenState& end = console.screen();
    EXPECT_EQ(Text(end, 22, 1, program.profile->exitTitle.size()), program.profile->exitTitle);
    EXPECT_EQ(Text(end, 23, 1, program.profile->exitNotice.size()), program.profile->exitNotice);
    // The rows on either side of the closing lines must be blank. Row 24 carried the key hint a
    // moment before, so this also shows that the hint was cleared.
    EXPECT_EQ(RowText(end, 21), std::string(80, ' '));
    EXPECT_EQ(RowText(end, 24), std::string(80, ' '));
    EXPECT_EQ(AttributeAt(end, 25, 1), Attribute(kBlack, kLightGrey));  // the notice's bar stays
    // The cursor ends on the row below the closing lines, at its first column.
    EXPECT_EQ(end.row, 24);
    EXPECT_EQ(end.column, 1);
    // The host must receive exactly these two lines, in this order, besides what is drawn on the
    // screen.
    EXPECT_EQ(host.keptLines, (std::vector<std::string>{std::string(program.profile->exitTitle),
                                                        std::string(program.profile->exitNotice)}));
  }
}

// A start-up directory that does not change from run to run, for reviewed screens.
class FixedDirectoryFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::string CurrentDirectory() override { return "\\SYSOP\\FIDO"; }
};

// The whole screen is compared here, twice for each program: at the notice and after the program
// has ended. The path on row 10 is checked first by itself, so a wrong directory shows up before
// the full comparison does.
TEST_F(FlowTest, MissingMapScreensAsReviewed) {
  for (const ProgramSample& program : ProgramSamples()) {
    SCOPED_TRACE(program.name);
    FixedDirectoryFileSystem files(files_);
    ScriptedHost host;
    host.Type("x");
    Console console(host);
    ASSERT_EQ(UpdateFlow(*program.profile, console, files), 0);
    ASSERT_EQ(host.waits().size(), 1u);
    EXPECT_TRUE(CentredAt(host.waits()[0].screen, 10, "\\SYSOP\\FIDO\\UPDATE.DAT"));
    EXPECT_TRUE(
        MatchesGolden(host.waits()[0].screen, std::string(program.name) + "_missing_map.txt"));
    EXPECT_TRUE(
        MatchesGolden(console.screen(), std::string(program.name) + "_exit_after_missing_map.txt"));
  }
}

// Each case puts one entry in an otherwise empty start-up directory and looks at the first screen.
// A file counts in any letter case and even when empty; a directory of that name and a name with a
// leading dot do not.
TEST_F(FlowTest, WhatCountsAsAMissingMap) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& start);
    // True where the map counts as found, so that the run gets as far as the intro.
    bool intro;
  };
  const Case cases[] = {
      {"a directory named UPDATE.DAT",
       [](const std::filesystem::path& s) { std::filesystem::create_directory(s / "UPDATE.DAT"); },
       false},
      {"only a dot-named .UPDATE.DAT",
       [](const std::filesystem::path& s) { WriteFile(s / ".UPDATE.DAT", "x"); }, false},
      {"an empty UPDATE.DAT",
       [](const std::filesystem::path& s) { WriteFile(s / "UPDATE.DAT", ""); }, true},
      {"a lower-case update.dat",
       [](const std::filesystem::path& s) { WriteFile(s / "update.dat", kSampleMap); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory of its own for each case, since an entry left by one case could decide the
    // result of the next.
    TempDir dir;
    c.make(dir.path());
    PosixFileSystem files(dir.path().string());
    ScriptedHost host;
    // Enter answers the first screen, whichever it is. Esc is needed only where the map was found,
    // to leave the directory prompt; after a missing-map notice it stays unread.
    host.Key(key::kEnter).Key(key::kEsc);
    Console console(host);
    EXPECT_EQ(UpdateFlow(kNodeProfile, console, files), 0);
    ASSERT_FALSE(host.waits().empty());
    const ScreenState& first = host.waits()[0].screen;
    EXPECT_EQ(CentredAt(first, 12, "File Not Found!"), !c.intro);
    // The intro has its key hint on row 25, whereas a notice has it on row 24, so this row tells
    // the two screens apart.
    EXPECT_EQ(CentredAt(first, 25, "Hit Any Key to Continue"), c.intro);
  }
}

TEST_F(FlowTest, IntroShowsTheProfileLinesAndTheNextKeyReachesTheDirectoryField) {
  // Esc ends each run before a file is named, so one sample map serves every program here.
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  for (const ProgramSample& program : ProgramSamples()) {
    SCOPED_TRACE(program.name);
    ScriptedHost host;
    // An arrow ends the intro wait; the "q" typed after it is the field's first key.
    host.Key(key::kDown).Type("q").Key(key::kEsc);
    Console console(host);
    ASSERT_EQ(UpdateFlow(*program.profile, console, files_), 0);
    // The waits are the intro, the empty directory field and the field after the "q". A fourth
    // would mean that one key had been asked for twice.
    ASSERT_EQ(host.waits().size(), 3u);
    const ScreenState& intro = host.waits()[0].screen;
    EXPECT_TRUE(CentredAt(intro, 2, program.profile->backdropTitle));
    for (const IntroLine& line : program.profile->introLines) {
      EXPECT_EQ(Text(intro, line.row, line.column, line.text.size()), line.text);
      EXPECT_EQ(AttributeAt(intro, line.row, line.column), Attribute(kWhite, kBlack));
    }
    EXPECT_TRUE(CentredAt(intro, 25, "Hit Any Key to Continue"));
    EXPECT_EQ(host.waits()[0].bellsBefore, 0);
    EXPECT_TRUE(MatchesGolden(intro, std::string(program.name) + "_intro.txt"));

    const ScreenState& prompt = host.waits()[1].screen;
    EXPECT_TRUE(CentredAt(prompt, 10, program.profile->dirPrompt));
    EXPECT_TRUE(CentredAt(prompt, 12, program.profile->dirExample));
    EXPECT_TRUE(CentredAt(prompt, 25, "<ESC> = Quit     <Enter> = Continue"));
    // The prompts keep their key line on row 25 alone, so nothing of a notice-style hint may
    // appear on row 24.
    EXPECT_EQ(RowText(prompt, 24), std::string(80, ' '));
    EXPECT_TRUE(prompt.cursorVisible);
    EXPECT_EQ(prompt.row, 14);
    EXPECT_EQ(prompt.column, 5);
    EXPECT_TRUE(MatchesGolden(prompt, std::string(program.name) + "_directory_prompt.txt"));
    // The blank after the "q" shows that the arrow which ended the intro left nothing in the
    // field, and the "q" itself shows that no typed key was lost between the two screens.
    EXPECT_EQ(Text(host.waits()[2].screen, 14, 5, 2), "q ");
  }
}

// Every sample program is taken from the intro to the final screen with its own map and input. The
// output must match to the byte, and the input must read the same afterwards as before.
TEST_F(FlowTest, FullRunWritesTheRenumberedFileAndLeavesTheInputAlone) {
  for (const ProgramSample& program : ProgramSamples()) {
    SCOPED_TRACE(program.name);
    WriteFile(start_ / "UPDATE.DAT", program.map);
    WriteFile(target_ / program.inputName, program.input);
    ScriptedHost host;
    // Typed in lower case: names are found regardless of letter case.
    const std::string typed = Lower(program.inputName);
    AnswerBothPrompts(host, TargetText(), typed).Type("x");
    Console console(host);
    ASSERT_EQ(UpdateFlow(*program.profile, console, files_), 0);
    EXPECT_EQ(ReadFile(target_ / program.outputName), program.expected);
    EXPECT_EQ(ReadFile(target_ / program.inputName), program.input);

    // The first wait of the file-name field, and the final screen's wait.
    std::size_t nameWait = 0;
    // The number of waits before the file-name prompt depends on how long the typed directory is,
    // so the prompt is found by its text. If it never appears, the loop stops at the size and the
    // assertion below ends the test before the index is used.
    while (nameWait < host.waits().size() &&
           !CentredAt(host.waits()[nameWait].screen, 10, program.profile->namePrompt)) {
      ++nameWait;
    }
    ASSERT_LT(nameWait, host.waits().size());
    EXPECT_TRUE(NoticeWaits(host).empty());
    const ScreenState& name = host.waits()[nameWait].screen;
    EXPECT_TRUE(CentredAt(name, 10, program.profile->namePrompt));
    EXPECT_TRUE(CentredAt(name, 12, program.profile->nameExample));
    EXPECT_EQ(Text(name, 14, 5, TargetText().size() + 1), TargetText() + "\\");
    EXPECT_EQ(AttributeAt(name, 14, 5), Attribute(kWhite, kBlue));
    // The directory is shown from column 5 with a backslash after it, and the field follows.
    // "..\target" takes columns 5 to 13 and the backslash column 14, so the field cannot start
    // before column 15.
    const int fieldLeft = FileNameFieldLeft(TargetText());
    EXPECT_EQ(AttributeAt(name, 14, fieldLeft), Attribute(kBlack, kLightGrey));
    // Column 72 is the last cell of the field, however long the directory in front of it is.
    EXPECT_EQ(AttributeAt(name, 14, 72), Attribute(kBlack, kLightGrey));
    EXPECT_EQ(name.column, fieldLeft);

    EXPECT_TRUE(MatchesGolden(name, std::string(program.name) + "_file_name_prompt.txt"));

    const ScreenState& done = host.waits().back().screen;
    EXPECT_TRUE(MatchesGolden(done, std::string(program.name) + "_final.txt"));
    EXPECT_TRUE(CentredAt(done, 10, program.profile->savedMessage));
    // Nothing is put between the two parts, so a separator has to come with the profile's own
    // display name.
    EXPECT_TRUE(
        CentredAt(done, 12, TargetText() + std::string(program.profile->outputDisplayName)));
    EXPECT_TRUE(CentredAt(done, 14, program.profile->copyAdvice));
    EXPECT_TRUE(CentredAt(done, 25, "Hit Any Key to Continue"));
    // Input and output are both removed so that the next program finds the target directory empty;
    // the map is simply overwritten at the top of the loop.
    std::filesystem::remove(target_ / program.outputName);
    std::filesystem::remove(target_ / program.inputName);
  }
}

// The checks without any screen, as a run without a console makes them: each gives
// the notice the interactive flow shows, or nothing.
TEST_F(FlowTest, TheChecksGiveTheNoticesTheScreensShow) {
  // One state serves the whole test, because the checks take the typed answers from it and leave
  // the paths they build in it.
  FlowState state;
  const std::string mapPath = files_.CurrentDirectory() + "\\UPDATE.DAT";
  EXPECT_EQ(CheckMap(files_, state), (Notice{mapPath, "File Not Found!"}));
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  EXPECT_EQ(CheckMap(files_, state), std::nullopt);
  EXPECT_EQ(state.mapPath, mapPath);

  WriteFile(target_ / "A.CFG", "x\r\n");
  // The directory exists but holds just another directory. That is not enough: the check wants at
  // least one file and answers as if the path were missing.
  std::filesystem::create_directories(dir_ / "only_dirs" / "sub");
  const std::string onlyDirs = (dir_ / "only_dirs").string();
  // The length comes to 67: 9 characters of "..\target", the backslash and 57 letters. At 66 the
  // file-name field would still have one cell, at 67 it has none.
  const std::string tooLong = TargetText() + "\\" + std::string(67 - TargetText().size() - 1, 'L');
  // Cutting off the directory and the backslash leaves the 57 letters as the subdirectory's name.
  // A file is put inside so that the length is the only ground for refusing this path.
  WriteFile(target_ / tooLong.substr(TargetText().size() + 1) / "B.CFG", "x\r\n");
  struct DirectoryCase {
    std::string directory;
    std::optional<Notice> notice;
  };
  const DirectoryCase directories[] = {
      {TargetText(), std::nullopt},
      {onlyDirs, Notice{onlyDirs, "Path Not Found!"}},
      {Concat({" ", TargetText()}), Notice{Concat({" ", TargetText()}), "Path Not Found!"}},
      {tooLong, Notice{tooLong, "Path Too Long!"}},
      // A path too long that holds no file is refused for the file first.
      {tooLong + "X", Notice{tooLong + "X", "Path Not Found!"}},
  };
  for (const DirectoryCase& c : directories) {
    SCOPED_TRACE(c.directory);
    // The checks read the answer from the state, so each case replaces the one before it.
    state.directoryText = c.directory;
    EXPECT_EQ(CheckDirectory(files_, state), c.notice);
  }

  struct NameCase {
    std::string name;
    std::optional<Notice> notice;
  };
  // A colon in second place makes the name a drive letter, and the notice shows just the first two
  // characters. With a leading blank the colon moves to third place, so the same text is looked up
  // as an ordinary name and not found.
  const NameCase names[] = {
      {"a.cfg", std::nullopt},
      {"C:A.CFG", Notice{"C:", "Can Not Start with a Drive Letter!"}},
      {" C:A.CFG", Notice{TargetText() + "\\ C:A.CFG", "File Not Found!"}},
      {"NOPE.CFG", Notice{TargetText() + "\\NOPE.CFG", "File Not Found!"}},
  };
  // The loop above leaves its last, overlong directory in the state. The file path is built from
  // this field, so it must be set back before a name is checked.
  state.directoryText = TargetText();
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name);
    state.fileNameText = c.name;
    EXPECT_EQ(CheckFileName(files_, state), c.notice);
    // The path is filled in even when the name is refused, and it keeps the name just as typed:
    // "a.cfg" stays in lower case although the file is A.CFG.
    EXPECT_EQ(state.filePath, TargetText() + "\\" + c.name);
  }
  EXPECT_TRUE(IsBlankAnswer("  "));
  EXPECT_FALSE(IsBlankAnswer(" a"));
}

// A host that has only what every host must: drawing, the bell and keys, of which
// it has none to give.
class DrawingOnlyHost : public ConsoleHost {
 public:
  void Present(const ScreenState&, Urgency) override {}
  void Bell() override {}
  std::optional<KeyPress> NextKey(KeyWait wait) override {
    // A blocking wait could never be answered here, so it throws and fails the test instead of
    // hanging. Only a poll gets the plain answer that there is no key.
    if (wait == KeyWait::kBlock) throw std::logic_error("waited for a key on a host without a keyboard");
    return std::nullopt;
  }
};

// The report and the closing lines are called directly, without a flow around them. Both must
// finish on a host that throws at a blocking wait, the report with 255 and the closing lines with
// 0.
TEST(NarrowHostTest, TheFatalErrorReportAsksAHostWithoutAKeyboardForNoKey) {
  DrawingOnlyHost host;
  Console console(host);
  FlowState state;
  ASSERT_EQ(FatalErrorReport(kNodeProfile, console, state, kDiskFull, 25), 255);
  const std::string shown = DumpScreen(console.screen());
  // The address repeats the line number in hexadecimal with four digits: 25 is 0019.
  EXPECT_NE(shown.find("Disk full in line 25 of module QUVANT   at address 1000:0019"),
            std::string::npos)
      << shown;
  // The request for a key must be missing as well as the wait, since no key could answer it.
  EXPECT_EQ(shown.find("Hit any key"), std::string::npos) << shown;
  EXPECT_EQ(ExitPrintOut(kNodeProfile, console, state), 0);
}

TEST_F(FlowTest, AnEmptyFileGivesAnEmptyNewFileAndTheFinalScreenAtOnce) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "EMPTY.CFG", "");
  AnswerBothPrompts(host_, TargetText(), "EMPTY.CFG");
  host_.Key(key::kEsc);  // any key on the final screen, Esc included, ends the program
  ASSERT_EQ(Run(kNodeProfile), 0);
  // An input without a single line still goes through the whole pass: the new file is created, and
  // it is empty.
  EXPECT_EQ(ReadFile(target_ / "corvan.new"), "");
  EXPECT_TRUE(CentredAt(host_.waits().back().screen, 10, kNodeProfile.savedMessage));
  EXPECT_EQ(Text(final_, 22, 1, kNodeProfile.exitTitle.size()), kNodeProfile.exitTitle);
}

TEST_F(FlowTest, EscAtEitherPromptEndsAtOnceAndCreatesNothing) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "CONF=7,40\r\n");
  struct Case {
    const char* where;
    bool atFileName;
  };
  for (const Case c : {Case{"directory prompt", false}, Case{"file-name prompt", true}}) {
    SCOPED_TRACE(c.where);
    ScriptedHost host;
    host.Type("x");
    // The name is typed without Enter, so Esc arrives while the field holds text. Had Enter been
    // pressed, the file would have been updated.
    if (c.atFileName) host.Answer(TargetText()).Type("A.CFG");
    host.Key(key::kEsc);
    Console console(host);
    ASSERT_EQ(UpdateFlow(kNodeProfile, console, files_), 0);
    // With no key left over, the run is known to have reached the Esc at the intended prompt and
    // not to have ended earlier.
    EXPECT_EQ(host.pendingKeys(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target_ / "corvan.new"));
    const ScreenState& end = console.screen();
    EXPECT_EQ(Text(end, 22, 1, kNodeProfile.exitTitle.size()), kNodeProfile.exitTitle);
    // The closing lines are written over the prompt's screen without clearing row 25, so its key
    // line is still there at the end.
    EXPECT_TRUE(CentredAt(end, 25, "<ESC> = Quit     <Enter> = Continue"));
    EXPECT_TRUE(MatchesGolden(end, std::string("exit_after_esc_at_") +
                                       (c.atFileName ? "file_name" : "directory") + ".txt"));
  }
}

TEST_F(FlowTest, BlankEntriesStartThePromptAgainSilently) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "x\r\n");
  // Three blanks and Enter at the directory prompt. Esc then ends the run from the prompt that
  // comes up again.
  host_.Type("x").Answer("   ").Key(key::kEsc);
  ASSERT_EQ(Run(kNodeProfile), 0);
  EXPECT_TRUE(NoticeWaits(host_).empty());
  // The wait after the blank Enter: the directory prompt again, its field empty.
  const ScreenState& again = host_.waits().back().screen;
  EXPECT_TRUE(CentredAt(again, 10, kNodeProfile.dirPrompt));
  EXPECT_EQ(Text(again, 14, 5, 68), std::string(68, ' '));
  EXPECT_EQ(again.column, 5);

  // The same at the file-name prompt, which needs a valid directory first. A new host keeps the
  // waits of the first run out of the search for notices.
  ScriptedHost host;
  AnswerBothPrompts(host, TargetText(), "  ").Key(key::kEsc);
  Console console(host);
  ASSERT_EQ(UpdateFlow(kNodeProfile, console, files_), 0);
  EXPECT_TRUE(NoticeWaits(host).empty());
  const ScreenState& nameAgain = host.waits().back().screen;
  EXPECT_TRUE(CentredAt(nameAgain, 10, kNodeProfile.namePrompt));
  const int fieldLeft = FileNameFieldLeft(TargetText());
  EXPECT_EQ(nameAgain.column, fieldLeft);
  // From the field's first column to column 72 there are 73 minus that column cells, for example
  // 58 when the field starts at column 15.
  EXPECT_EQ(CellsText(nameAgain, 14, fieldLeft, 72),
            std::string(static_cast<std::size_t>(73 - fieldLeft), ' '));
}

// A single run goes through every refusal in turn. A refused directory leads back to the directory
// prompt, while a refused name leads back to the file-name prompt with the accepted directory
// kept.
TEST_F(FlowTest, NoticesRingTenBellsAndLeadBackToTheirPrompt) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "x\r\n");
  std::filesystem::create_directories(dir_ / "only_dirs" / "sub");
  // A file whose name starts with a dot does not count as a file in the directory, so this
  // directory is refused like one without files.
  WriteFile(dir_ / "only_hidden" / ".hidden", "x");
  const std::string onlyDirs = (dir_ / "only_dirs").string();
  const std::string onlyHidden = (dir_ / "only_hidden").string();
  const std::string missing = (dir_ / "missing").string();
  // This key ends the intro. From here on each refused answer is followed by a "k" that dismisses
  // its notice; the one accepted directory has no "k", since no notice follows it.
  host_.Type("x");
  host_.Answer(missing).Type("k");
  host_.Answer(onlyDirs).Type("k");
  host_.Answer(onlyHidden).Type("k");
  // The search takes the directory as typed, leading blank included.
  host_.Answer(Concat({" ", TargetText()})).Type("k");
  host_.Answer(TargetText());
  host_.Answer("C:CONFIG.CFG").Type("k");
  host_.Answer("C:").Type("k");
  // Only the second character of the name as typed is looked at.
  host_.Answer(" C:X").Type("k");
  host_.Answer(" A.CFG").Type("k");
  host_.Answer("NOPE.CFG").Type("k");
  host_.Key(key::kEsc);
  ASSERT_EQ(Run(kNodeProfile), 0);

  struct Expect {
    std::string subject;
    std::string message;
    bool directoryPrompt;  // where the notice leads back to
    const char* golden;
  };
  const Expect notices[] = {
      {missing, "Path Not Found!", true, nullptr},
      {onlyDirs, "Path Not Found!", true, nullptr},
      {onlyHidden, "Path Not Found!", true, nullptr},
      {Concat({" ", TargetText()}), "Path Not Found!", true, nullptr},
      {"C:", "Can Not Start with a Drive Letter!", false, "drive_letter_notice"},
      {"C:", "Can Not Start with a Drive Letter!", false, nullptr},
      {TargetText() + "\\ C:X", "File Not Found!", false, nullptr},
      {TargetText() + "\\ A.CFG", "File Not Found!", false, nullptr},
      {TargetText() + "\\NOPE.CFG", "File Not Found!", false, nullptr},
  };
  const std::vector<std::size_t> found = NoticeWaits(host_);
  // The counts must agree before the loop, which uses one index for both the waits found and the
  // expected notices.
  ASSERT_EQ(found.size(), std::size(notices));
  for (std::size_t n = 0; n < found.size(); ++n) {
    const Expect& e = notices[n];
    SCOPED_TRACE(e.message + " " + e.subject);
    const auto& wait = host_.waits()[found[n]];
    EXPECT_EQ(wait.bellsBefore, 10);
    EXPECT_TRUE(CentredAt(wait.screen, 10, e.subject));
    EXPECT_TRUE(CentredAt(wait.screen, 12, e.message));
    EXPECT_TRUE(CentredAt(wait.screen, 24, "Hit Any Key to Continue"));
    EXPECT_EQ(RowText(wait.screen, 25), std::string(80, ' '));
    if (e.golden) {
      EXPECT_TRUE(MatchesGolden(wait.screen, std::string(e.golden) + ".txt"));
    }
    // The prompt after the notice starts with an empty field.
    const ScreenState& next = host_.waits()[found[n] + 1].screen;
    EXPECT_TRUE(
        CentredAt(next, 10, e.directoryPrompt ? kNodeProfile.dirPrompt : kNodeProfile.namePrompt));
    EXPECT_EQ(next.column, e.directoryPrompt ? 5 : FileNameFieldLeft(TargetText()));
    EXPECT_EQ(CellsText(next, 14, next.column, 72),
              std::string(static_cast<std::size_t>(73 - next.column), ' '));
  }
  EXPECT_FALSE(std::filesystem::exists(target_ / "corvan.new"));
}

// Up, Tab, F1 and Down each end the edit without accepting or refusing the text. The prompt is
// drawn again with "abc" still in the field and the cursor back at its start.
TEST_F(FlowTest, KeysThatEndAnEditReprintThePromptAndKeepTheText) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "x\r\n");
  struct Case {
    const char* prompt;
    std::string before;  // the keys that reach the prompt
    int fieldLeft;
    std::string_view promptText;
  };
  const Case cases[] = {
      {"directory", "x", 5, kNodeProfile.dirPrompt},
      {"file name", Concat({"x", TargetText(), "\r"}), FileNameFieldLeft(TargetText()),
       kNodeProfile.namePrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    ScriptedHost host;
    // A carriage return inside the typed keys acts as Enter, which is how the second case gets
    // past the directory prompt. The function key is given as its scan code with a minus sign.
    host.Type(c.before).Type("abc").Key(key::kUp).Key(key::kTab).Key(-scan::kF1);
    host.Key(key::kDown).Key(key::kEnd).Type("d").Key(key::kEsc);
    Console console(host);
    ASSERT_EQ(UpdateFlow(kNodeProfile, console, files_), 0);
    // One wait per key; the last eight are Up, Tab, F1, Down, End, d and Esc's.
    const std::size_t first = c.before.size() + 3;  // the wait that reads Up
    // In the directory case the keys are x, a, b, c, Up, Tab, F1, Down, End, d and Esc. Up is read
    // at wait 4, and 4 plus the seven keys from Up to Esc gives 11 waits.
    ASSERT_EQ(host.waits().size(), first + 7);
    // What a key did is seen at the next wait. The wait after the one that reads Up shows the
    // result of Up, and the fourth after it shows the result of Down.
    for (std::size_t k = first + 1; k <= first + 4; ++k) {
      SCOPED_TRACE(k);
      const ScreenState& screen = host.waits()[k].screen;
      EXPECT_EQ(Text(screen, 14, c.fieldLeft, 4), "abc ");
      EXPECT_EQ(screen.column, c.fieldLeft);  // back on the first character
      EXPECT_TRUE(CentredAt(screen, 10, c.promptText));
    }
    // End moved the cursor behind the "c", so the "d" was added to the kept text and not typed at
    // its start.
    EXPECT_EQ(Text(host.waits().back().screen, 14, c.fieldLeft, 4), "abcd");
  }
}

TEST_F(FlowTest, FailureTrapShowsItsNoticeAndTheNextRunSucceeds) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string input = "CONF=7,40 rest\r\n";
  WriteFile(target_ / "A.CFG", input);
  WriteFile(target_ / "CORVAN.NEW", "older output\r\n");
  // The first line can be renumbered, as 0 plus one is 1 and the map has an entry for 1. The
  // failure therefore comes on the second line, once the pass is under way.
  WriteFile(target_ / "BAD.CFG", "CONF=1,0\r\nCONF=7,1E999\r\n");
  // A pattern that matches, the new file's own name, a number out of range in the pass;
  // each ends in the trap's notice; then a good run.
  host_.Type("x");
  for (const char* name : {"*.CFG", "corvan.new", "BAD.CFG"}) {
    // The trap leads back to the directory prompt, not to the file name, so the directory has to
    // be typed again for each attempt.
    host_.Answer(TargetText()).Answer(name).Type("k");
  }
  host_.Answer(TargetText()).Answer("A.CFG").Type("k");
  ASSERT_EQ(Run(kNodeProfile), 0);
  const std::vector<std::size_t> traps = NoticeWaits(host_);
  ASSERT_EQ(traps.size(), 3u);
  for (std::size_t k : traps) {
    SCOPED_TRACE(k);
    EXPECT_EQ(host_.waits()[k].bellsBefore, 10);
    // The notice names the directory, whichever file or step failed.
    EXPECT_TRUE(CentredAt(WaitScreen(k), 10, TargetText()));
    EXPECT_TRUE(CentredAt(WaitScreen(k), 12, "Path Not Found!"));
    EXPECT_TRUE(CentredAt(WaitScreen(k + 1), 10, kNodeProfile.dirPrompt));
    EXPECT_EQ(Text(WaitScreen(k + 1), 14, 5, 3), "   ");
  }
  EXPECT_TRUE(MatchesGolden(WaitScreen(traps.back()), "failure_trap_notice.txt"));
  EXPECT_TRUE(CentredAt(host_.waits().back().screen, 10, kNodeProfile.savedMessage));
  // The second number goes up by one for the lookup and down by one again for the result: 40
  // becomes 41, the map gives 103, and 102 is written. The older output is gone, replaced under
  // the letter case it had on disk.
  EXPECT_EQ(ReadFile(target_ / "CORVAN.NEW"), "CONF=7,102 rest\r\n");
  EXPECT_FALSE(std::filesystem::exists(target_ / "corvan.new"));  // replaced, not beside it
  EXPECT_EQ(ReadFile(target_ / "A.CFG"), input);
}

// The output has a fixed name, so it can be another name for the input or for the map. In each
// case the run must end in the trap's notice with the contents of both unchanged.
TEST_F(FlowTest, TheNewFileIsNeverTheFileBeingReadNorTheMap) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string input = "CONF=7,40 rest\r\n";
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& target, const std::filesystem::path& map,
                 const std::string& input);
    const char* typed;
  };
  const Case cases[] = {
      {"same name in other case",
       [](const std::filesystem::path& t, const std::filesystem::path&, const std::string& in) {
         // The name on disk, the typed name and the program's own output name differ only in
         // letter case, so comparing them letter by letter would miss that they are one file.
         WriteFile(t / "Corvan.New", in);
       },
       "CORVAN.NEW"},
      {"a symbolic link",
       [](const std::filesystem::path& t, const std::filesystem::path&, const std::string& in) {
         WriteFile(t / "REAL.CFG", in);
         // Here the typed name and the output name have nothing in common, yet writing through the
         // link would overwrite the file being read.
         std::filesystem::create_symlink(t / "REAL.CFG", t / "corvan.new");
       },
       "REAL.CFG"},
      {"a hard link",
       [](const std::filesystem::path& t, const std::filesystem::path&, const std::string& in) {
         WriteFile(t / "REAL.CFG", in);
         // A hard link has no target to follow: both names are equal entries for one file, so not
         // even resolved paths reveal it.
         std::filesystem::create_hard_link(t / "REAL.CFG", t / "corvan.new");
       },
       "REAL.CFG"},
      {"a link to the map",
       [](const std::filesystem::path& t, const std::filesystem::path& map, const std::string& in) {
         WriteFile(t / "REAL.CFG", in);
         // This time the link leads to UPDATE.DAT in the start-up directory, so the map is what a
         // write would destroy.
         std::filesystem::create_symlink(map, t / "corvan.new");
       },
       "REAL.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir target;
    c.make(target.path(), start_ / "UPDATE.DAT", input);
    ScriptedHost host;
    AnswerBothPrompts(host, target.path().string(), c.typed);
    host.Type("k").Key(key::kEsc);
    Console console(host);
    ASSERT_EQ(UpdateFlow(kNodeProfile, console, files_), 0);
    const std::vector<std::size_t> traps = NoticeWaits(host);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_TRUE(CentredAt(host.waits()[traps[0]].screen, 12, "Path Not Found!"));
    EXPECT_EQ(ReadFile(start_ / "UPDATE.DAT"), kSampleMap);
    for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
      // The regular-file test follows links, so links must be left out separately. Otherwise the
      // link to the map would be read, and its content is not the input.
      if (entry.is_regular_file() && !entry.is_symlink()) {
        EXPECT_EQ(ReadFile(entry.path()), input) << entry.path();
      }
    }
  }
}

// The failures strike at different points: on opening, between the check and the opening, while
// reading, while writing and on commit. Each must give exactly one notice, and the target
// directory must hold no trace of the output.
TEST_F(FlowTest, FailuresOfTheFileSystemAreTrappedAndLeaveNoHalfWrittenFile) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string big = ManyConferenceLines();
  WriteFile(target_ / "A.CFG", big);
  struct Case {
    const char* what;
    void (*arm)(FaultyFileSystem& files, const std::filesystem::path& target);
  };
  const Case cases[] = {
      {"the input cannot be opened",
       [](FaultyFileSystem& f, const std::filesystem::path&) {
         f.FailOpenInput("A.CFG", "Permission denied");
       }},
      {"the input vanishes after the check",
       [](FaultyFileSystem& f, const std::filesystem::path& t) {
         // The callback runs after a search, so the file is still there when the name is checked
         // and gone when it is opened. The path is captured by value so that the callback does not
         // depend on the parameter.
         f.AfterSearch([t](std::string_view name) {
           if (name.ends_with("A.CFG")) std::filesystem::remove(t / "A.CFG");
         });
       }},
      {"a read fails mid-file",
       [](FaultyFileSystem& f, const std::filesystem::path&) {
         f.FailReadsAfter("A.CFG", 70000, "Device I/O error");
       }},
      {"the disk fills up",
       [](FaultyFileSystem& f, const std::filesystem::path&) { f.FailWritesAfter(1000); }},
      {"the new file cannot be committed",
       [](FaultyFileSystem& f, const std::filesystem::path&) { f.FailCommit("Disk full"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The input is written again for each case, because one of them deletes it.
    WriteFile(target_ / "A.CFG", big);
    // A new wrapper for each case, so that a failure armed for one does not act in the next.
    FaultyFileSystem files(files_);
    c.arm(files, target_);
    ScriptedHost host;
    AnswerBothPrompts(host, TargetText(), "A.CFG").Type("k");
    host.Key(key::kEsc);
    Console console(host);
    ASSERT_EQ(UpdateFlow(kNodeProfile, console, files), 0);
    const std::vector<std::size_t> traps = NoticeWaits(host);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_TRUE(CentredAt(host.waits()[traps[0]].screen, 12, "Path Not Found!"));
    // Nothing but the input is left: no new file, no temporary one.
    for (const auto& entry : std::filesystem::directory_iterator(target_)) {
      // In the case where the input vanishes the directory is empty, and the loop has nothing to
      // check.
      EXPECT_EQ(entry.path().filename(), "A.CFG");
    }
  }
}

TEST_F(FlowTest, LongDirectoriesNeverDrawOutsideTheScreenNorStrandTheUser) {
  // A start-up directory too long for one row: the notice keeps the end of the path.
  std::filesystem::path deep = dir_ / std::string(60, 'd') / std::string(30, 'e');
  std::filesystem::create_directories(deep);
  PosixFileSystem deepFiles(deep.string());
  ScriptedHost host;
  host.Type("x");
  Console console(host);
  ASSERT_EQ(UpdateFlow(kHubProfile, console, deepFiles), 0);
  const ScreenState& notice = host.waits()[0].screen;
  const std::string row10 = RowText(notice, 10);
  // The path fills the whole row: three dots and then its last 77 characters. The end is what must
  // survive, because it holds the name of the file that was looked for.
  EXPECT_EQ(row10.substr(0, 3), "...");
  EXPECT_EQ(row10.substr(row10.size() - 11), "\\UPDATE.DAT");
  EXPECT_TRUE(CentredAt(notice, 12, "File Not Found!"));

  // A directory that leaves the file-name field one cell is accepted.
  {
    // Here the leaf has 56 letters: with the 9 characters of "..\target" and the backslash the
    // directory is 66 long.
    const std::string leaf(66 - TargetText().size() - 1, 'M');
    const std::string name = TargetText() + "\\" + leaf;
    ASSERT_EQ(name.size(), 66u);
    WriteFile(target_ / leaf / "A.CFG", "x\r\n");
    WriteFile(start_ / "UPDATE.DAT", kSampleMap);
    ScriptedHost oneCellHost;
    oneCellHost.Type("x").Answer(name).Key(key::kEsc);
    Console oneCellConsole(oneCellHost);
    ASSERT_EQ(UpdateFlow(kNodeProfile, oneCellConsole, files_), 0);
    EXPECT_TRUE(NoticeWaits(oneCellHost).empty());
    const ScreenState& prompt = oneCellHost.waits().back().screen;
    EXPECT_TRUE(CentredAt(prompt, 10, kNodeProfile.namePrompt));
    // The directory takes columns 5 to 70 and the backslash column 71, which leaves column 72 as
    // both the first and the last cell of the field.
    EXPECT_EQ(prompt.column, 72);
    EXPECT_EQ(AttributeAt(prompt, 14, 72), Attribute(kBlack, kLightGrey));
  }

  // A directory that leaves the file-name field no cell: a notice, then the directory prompt.
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string leaf(67 - TargetText().size() - 1, 'L');
  const std::string longName = TargetText() + "\\" + leaf;
  // With one character more the backslash would stand in column 72 and the field would have to
  // start at 73, beyond its last column.
  ASSERT_EQ(longName.size(), 67u);
  WriteFile(target_ / leaf / "A.CFG", "x\r\n");
  host_.Type("x").Answer(longName).Type("k").Key(key::kEsc);
  ASSERT_EQ(Run(kNodeProfile), 0);
  const std::vector<std::size_t> notices = NoticeWaits(host_);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(host_.waits()[notices[0]].bellsBefore, 10);
  EXPECT_TRUE(CentredAt(WaitScreen(notices[0]), 10, longName));
  EXPECT_TRUE(CentredAt(WaitScreen(notices[0]), 12, "Path Too Long!"));
  // The flow goes back to the directory prompt, where another path can be typed; a file-name
  // prompt without a cell could take no answer.
  EXPECT_TRUE(CentredAt(WaitScreen(notices[0] + 1), 10, kNodeProfile.dirPrompt));
}

// A file system whose opening of the file to update runs out of memory.
class OutOfMemoryFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<InputFile> OpenInput(std::string_view name) override {
    // Only the file to update is affected. Other names, such as the map's, go on to the base
    // class, so the run reaches the pass before it fails.
    if (name.ends_with("A.CFG")) throw std::bad_alloc();
    return FaultyFileSystem::OpenInput(name);
  }
};

// The exception here is the standard library's and not one of the program's own failures, so the
// trap has to take both kinds. The user sees the same notice and the same way back.
TEST_F(FlowTest, RunningOutOfMemoryIsTrappedLikeAnyFailure) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "x\r\n");
  OutOfMemoryFileSystem files(files_);
  AnswerBothPrompts(host_, TargetText(), "A.CFG").Type("k");
  host_.Key(key::kEsc);
  ASSERT_EQ(Run(kNodeProfile, files), 0);
  const std::vector<std::size_t> traps = NoticeWaits(host_);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_TRUE(CentredAt(WaitScreen(traps[0]), 12, "Path Not Found!"));
  EXPECT_TRUE(CentredAt(WaitScreen(traps[0] + 1), 10, kNodeProfile.dirPrompt));
}

TEST_F(FlowTest, AnUnreadableCurrentDirectoryHoldsNoMap) {
  class NoCurrentDirectory : public FaultyFileSystem {
   public:
    using FaultyFileSystem::FaultyFileSystem;
    // The exception comes before there is a path to search, so the flow must treat it as a missing
    // map and not as a fatal error.
    std::string CurrentDirectory() override { throw Failure(kPathNotFound); }
  };
  // The map does exist, so the notice can only come from the unreadable current directory.
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  NoCurrentDirectory files(files_);
  host_.Type("x");
  ASSERT_EQ(Run(kHubProfile, files), 0);
  ASSERT_EQ(host_.waits().size(), 1u);
  // With no directory to put in front, the notice shows the bare file name.
  EXPECT_TRUE(CentredAt(WaitScreen(0), 10, "UPDATE.DAT"));
  EXPECT_TRUE(CentredAt(WaitScreen(0), 12, "File Not Found!"));
}

// A console host that runs out of memory at the first wait whose screen `failsFirst`
// names (if any), and again at the first wait after a bell: the trap's own notice then
// fails, which nothing can catch.
class OutOfMemoryWaitsHost : public ScriptedHost {
 public:
  explicit OutOfMemoryWaitsHost(std::function<bool(const ScreenState&)> failsFirst = {})
      : failsFirst_(std::move(failsFirst)) {}
  std::optional<KeyPress> NextKey(KeyWait wait) override {
    if (wait == KeyWait::kBlock && failsFirst_ && failsFirst_(lastPresented())) {
      // Cleared before the throw, so that this failure happens once and later waits on the same
      // screen go through.
      failsFirst_ = nullptr;
      throw std::bad_alloc();
    }
    // The bell count here covers the whole run, so a flag is needed to make only the first wait
    // after a bell fail. The throw comes before the base class is asked, and the scripted key for
    // that wait stays in the queue.
    if (wait == KeyWait::kBlock && bells() > 0 && !failedNotice_) {
      failedNotice_ = true;
      throw std::bad_alloc();
    }
    return ScriptedHost::NextKey(wait);
  }

 private:
  std::function<bool(const ScreenState&)> failsFirst_;
  bool failedNotice_ = false;
};

// Two failures in a row are needed: the read error is trapped, and then the trap's own notice
// fails. The program ends with status 255 and the report, which names the second failure and not
// the read error.
TEST_F(FlowTest, AFailureTheTrapCannotTakeEndsInTheFatalErrorReport) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string big = ManyConferenceLines();
  struct Case {
    const UpdaterProfile* profile;
    // The module name is padded to nine characters, so that the address starts in the same place
    // for every program.
    const char* report;
    bool redirected;
  };
  // The failure that is trapped: a read error in the middle of the pass, with the new
  // file open; then the trap's notice runs out of memory.
  const Case cases[] = {
      {&kNodeProfile, "Out of memory in line 25 of module QUVANT   at address 1000:0019", false},
      {&kHubProfile, "Out of memory in line 25 of module QUVAR    at address 1000:0019", true},
      {&kPellixProfile, "Out of memory in line 25 of module PELK     at address 1000:0019", false},
      {&kAreasProfile, "Out of memory in line 25 of module BRIMO    at address 1000:0019", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    WriteFile(target_ / "A.CFG", big);
    FaultyFileSystem files(files_);
    files.FailReadsAfter("A.CFG", 70000, kDeviceIoError);
    OutOfMemoryWaitsHost host;
    host.redirected = c.redirected;
    AnswerBothPrompts(host, TargetText(), "A.CFG").Type("k");
    // This key becomes available only once the typed-ahead keys have been thrown away, so it can
    // answer the report's wait but not the notice before it.
    host.TypeAfterDiscard("z");
    Console console(host);
    ASSERT_EQ(UpdateFlow(*c.profile, console, files), 255);
    // The report is the only line kept: the closing lines of a normal end do not follow it.
    EXPECT_EQ(host.keptLines, std::vector<std::string>{c.report});
    // On a console the typed-ahead "k" is discarded and the report waits for a new key.
    EXPECT_EQ(host.pendingKeys(), c.redirected ? 1u : 0u);
    EXPECT_EQ(host.discardedKeys, c.redirected ? 0 : 1);
    const std::string shown = DumpScreen(console.screen());
    EXPECT_NE(shown.find(c.report), std::string::npos) << shown;
    // When the output is redirected, the report neither asks for a key nor waits for one, which is
    // why the "k" is still pending there.
    EXPECT_EQ(shown.find("Hit any key to return to system") != std::string::npos, !c.redirected);
    // Neither the new file nor its temporary file is left.
    for (const auto& entry : std::filesystem::directory_iterator(target_)) {
      EXPECT_EQ(entry.path().filename(), "A.CFG");
    }
  }
}

// The line in the report tells where the run stood: 20 at the directory prompt, 25 at the
// file-name prompt and 998 at the final screen. The address gives the same number in hexadecimal,
// 0014, 0019 and 03E6.
TEST_F(FlowTest, TheFatalErrorReportNamesTheStepThatFailed) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  WriteFile(target_ / "A.CFG", "CONF=7,40\r\n");
  struct Case {
    const char* where;
    std::string keys;
    std::string_view shownAtFailure;  // row 10 of the wait that fails first
    const char* report;
  };
  const Case cases[] = {
      {"the directory prompt", "x", kNodeProfile.dirPrompt,
       "Out of memory in line 20 of module QUVANT   at address 1000:0014"},
      {"the file-name prompt", Concat({"x", TargetText(), "\r"}), kNodeProfile.namePrompt,
       "Out of memory in line 25 of module QUVANT   at address 1000:0019"},
      {"the final screen", Concat({"x", TargetText(), "\rA.CFG\r"}), kNodeProfile.savedMessage,
       "Out of memory in line 998 of module QUVANT   at address 1000:03E6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The predicate picks the failing wait by the text on row 10. It refers to the current case,
    // which outlives the host, as both belong to the same turn of the loop.
    OutOfMemoryWaitsHost host(
        [&c](const ScreenState& screen) { return CentredAt(screen, 10, c.shownAtFailure); });
    // With redirected output the report waits for no key, so the script can stop at the wait that
    // fails.
    host.redirected = true;
    host.Type(c.keys);
    Console console(host);
    ASSERT_EQ(UpdateFlow(kNodeProfile, console, files_), 255);
    EXPECT_EQ(host.keptLines, std::vector<std::string>{c.report});
  }
}

// Looking at the directory after the run would not show when the files were closed and the
// temporary one removed. The host therefore lists it during the notice itself.
TEST_F(FlowTest, TheTrapClosesTheFilesBeforeTheUserIsAskedAgain) {
  WriteFile(start_ / "UPDATE.DAT", kSampleMap);
  const std::string big = ManyConferenceLines();
  WriteFile(target_ / "A.CFG", big);
  // What the target directory holds while the user looks at the trap's notice.
  class ListingHost : public ScriptedHost {
   public:
    explicit ListingHost(std::filesystem::path directory) : directory_(std::move(directory)) {}
    std::optional<KeyPress> NextKey(KeyWait wait) override {
      // The list is taken at the first blocking wait after a bell, before a key is handed over,
      // and the wait at the next prompt does not add to it.
      if (wait == KeyWait::kBlock && bells() > 0 && listing.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
          listing.push_back(entry.path().filename().string());
        }
      }
      return ScriptedHost::NextKey(wait);
    }
    std::vector<std::string> listing;

   private:
    std::filesystem::path directory_;
  };
  FaultyFileSystem files(files_);
  files.FailReadsAfter("A.CFG", 70000, kDeviceIoError);
  ListingHost host(target_);
  AnswerBothPrompts(host, TargetText(), "A.CFG").Type("k");
  host.Key(key::kEsc);
  Console console(host);
  ASSERT_EQ(UpdateFlow(kNodeProfile, console, files), 0);
  // Just the input may be there: the read failed with the new file open, so a further name would
  // mean that the trap shows its notice before it has cleaned up.
  EXPECT_EQ(host.listing, std::vector<std::string>{"A.CFG"});
}

}  // namespace
}  // namespace updater
