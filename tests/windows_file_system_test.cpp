/*
 * Exercises WindowsFileSystem and its free helpers against real files: ordinary-file search,
 * reading, replacing a file on commit, links, device names and error mapping. The fixture gives
 * each of its tests a fresh temporary directory holding an eight-byte Corvan.Cfg and an empty
 * folder sub, while the name-matching, device-name and error-code tests touch no disk. Output
 * tests take a directory listing before OpenOutput and compare it afterwards, so a stray temporary
 * file shows up as a difference. Failures are compared by message, mostly through FailureOf, which
 * yields kNoFailure when nothing is thrown.
 */
#include "windows_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "emergency_cleanup.h"
#include "failure.h"
#include "files_and_processes.h"
#include "test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::FailureOf;
using testing::kNoFailure;
using testing::Listing;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Text(const fs::path& path) {
  return path.string();
}

// Reads until Read returns 0. The seven-byte buffer is deliberately smaller than the eight bytes
// of Corvan.Cfg, so a full read takes at least two calls and shows that the file position moves on
// between them.
std::string ReadAll(InputFile& file) {
  std::string bytes;
  char buffer[7];
  for (std::size_t n; (n = file.Read(buffer, sizeof buffer)) != 0;) bytes.append(buffer, n);
  return bytes;
}

// Replaces the whole attribute set instead of adding to it. The ASSERT macro needs a function
// returning void, and when it fails it ends this helper only, not the test that called it.
void SetAttributes(const fs::path& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), attributes));
}

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mixed-case name matters: tests ask for it as CORVAN.CFG or corvan.cfg, which succeeds
    // only where case is ignored.
    WriteFile(dir_ / "Corvan.Cfg", "CONF=1\r\n");
    fs::create_directories(dir_ / "sub");
  }
  // Runs before the members are destroyed, so dir_ still exists here and can be walked.
  void TearDown() override {
    // Read-only and hidden files would stay behind the temporary directory.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  // Joins by hand with a backslash and leaves the name as it is, so wildcards, device names and
  // deeper paths reach the code under test unaltered.
  std::string In(const std::string& name) const { return Text(dir_.path()) + "\\" + name; }

  TempDir dir_;
  WindowsFileSystem files_;
};

TEST_F(WindowsFileSystemTest, SearchTakesOrdinaryFilesOnly) {
  WriteFile(dir_ / "hidden.cfg", "x");
  SetAttributes(dir_ / "hidden.cfg", FILE_ATTRIBUTE_HIDDEN);
  WriteFile(dir_ / "system.cfg", "x");
  SetAttributes(dir_ / "system.cfg", FILE_ATTRIBUTE_SYSTEM);
  WriteFile(dir_ / "locked.cfg", "x");
  SetAttributes(dir_ / "locked.cfg", FILE_ATTRIBUTE_READONLY);
  // Three ways for *.* to find nothing: no entries, only a subfolder, only a hidden file. Windows
  // also lists "." and ".." for such a pattern, and as folders they must not count either.
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "onlydirs" / "inner");
  WriteFile(dir_ / "onlyhidden" / "h.txt", "x");
  SetAttributes(dir_ / "onlyhidden" / "h.txt", FILE_ATTRIBUTE_HIDDEN);

  // The rows for CON, nul.txt, Com1 and NUL: put a folder in front of a device name, because
  // Windows can still read such a path as the device, and a device is no ordinary file.
  const struct {
    std::string pattern;
    bool found;
  } cases[] = {
      {In("Corvan.Cfg"), true},
      {In("CORVAN.CFG"), true},                   // the system's case rules
      {Text(dir_.path()) + "/corvan.cfg", true},  // either separator
      {In("*.*"), true},
      {In("CORVAN.*"), true},
      {In("c?rvan.cfg"), true},
      {In("locked.cfg"), true},  // read-only counts
      {In("hidden.cfg"), false},
      {In("system.cfg"), false},
      {In("sub"), false},
      {In("missing.cfg"), false},
      {In("empty\\*.*"), false},
      {In("onlydirs\\*.*"), false},
      {In("onlyhidden\\*.*"), false},
      {In("nowhere\\*.*"), false},
      {In("CON"), false},
      {In("nul.txt"), false},
      {In("Com1"), false},
      {In("NUL:"), false},
      {"CONOUT$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files_.HasOrdinaryFile(c.pattern), c.found) << c.pattern;
}

TEST_F(WindowsFileSystemTest, PatternMatchesLongNamesOnly) {
  // "*.txt" also matches the generated short name of "x.txtold" on the system itself.
  WriteFile(dir_ / "only" / "x.txtold", "x");
  // Where the volume generates short names, this one gets the extension CON, so the system's own
  // search for *.con could return it although the long name does not match.
  WriteFile(dir_ / "only" / "longer name.configuration", "x");
  EXPECT_FALSE(files_.HasOrdinaryFile(In("only\\*.txt")));
  EXPECT_FALSE(files_.HasOrdinaryFile(In("only\\*.con")));
  EXPECT_TRUE(files_.HasOrdinaryFile(In("only\\*.txtold")));
  EXPECT_TRUE(files_.HasOrdinaryFile(In("only\\LONGER*")));
}

TEST(WindowsLongNames, Matching) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  } cases[] = {
      {L"*", L"anything.cfg", true},  {L"*.*", L"NODOT", true},
      {L"CORVAN.*", L"corvan", true}, {L"CORVAN.*", L"corvan.cfg", true},
      {L"*.cfg", L"x.cfgold", false}, {L"?.cfg", L"ab.cfg", false},
      {L"??.cfg", L"AB.CFG", true},   {L"\u00E9*", L"\u00C9t\u00E9", true},
      {L"a*b*c", L"axxbyyc", true},   {L"a*b*c", L"axxbyy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesLongName(c.pattern, c.name), c.matches)
        << fs::path(c.pattern).string() << " / " << fs::path(c.name).string();
  }
}

// Every letter in the other case from the one before it: "cOm1".
std::wstring Alternating(std::wstring name) {
  // Lowers positions 0, 2, 4 and so on and leaves the others, so the cases alternate only if the
  // name comes in capitals. Digits and signs pass unchanged.
  for (std::size_t at = 0; at < name.size(); at += 2) name[at] = towlower(name[at]);
  return name;
}

// Crosses 14 devices, 2 spellings, 14 endings and 5 folders, 1960 names in all, so a rule that
// holds for one ending but not behind one kind of folder is caught. Two further lists cover
// device-namespace paths and names that only look reserved.
TEST(WindowsDeviceNames, ReservedNamesStayDevicesInEveryFormWindowsReads) {
  const std::wstring devices[] = {L"CON",     L"PRN",       L"AUX",       L"NUL",      L"COM1",
                                  L"COM9",    L"COM0",      L"LPT1",      L"LPT9",     L"CONIN$",
                                  L"CONOUT$", L"COM\u00B9", L"COM\u00B2", L"LPT\u00B3"};
  // An extension, a stream after a colon (or none), the dots and blanks Windows strips.
  const std::wstring endings[] = {L"",      L":", L":x",  L"::$DATA", L".txt", L".txt:", L".txt:x",
                                  L" .txt", L".", L"...", L" ",       L". .",  L" :",    L":.txt"};
  // "C:" has no separator after it, so "C:CON:x" holds two colons: the first ends the drive, the
  // second starts the stream.
  const std::wstring folders[] = {L"", L"C:\\dir\\", L"C:", L"sub/", L"\\\\server\\share\\"};
  for (const std::wstring& device : devices) {
    for (const std::wstring& spelling : {device, Alternating(device)}) {
      for (const std::wstring& ending : endings) {
        for (const std::wstring& folder : folders) {
          const std::wstring name = folder + spelling + ending;
          EXPECT_TRUE(IsReservedDeviceName(name)) << name;
        }
      }
    }
  }
  for (const wchar_t* name :
       {L"\\\\.\\pipe\\x", L"//./COM3", L"\\\\.\\C:\\dir\\x.cfg", L"\\\\?\\NUL", L"\\??\\NUL",
        L"\\\\?\\GLOBALROOT\\Device\\Null", L"\\\\?\\C:", L"\\\\?\\PhysicalDrive0"}) {
    EXPECT_TRUE(IsReservedDeviceName(name)) << name;
  }
  // Near misses that must stay usable as file names: a device name as a folder or as a stream
  // ("ab:nul"), a second digit (COM10), no digit (COM), a superscript four, a leading blank, a
  // bare drive and the empty name.
  for (const wchar_t* name :
       {L"CONFIG.SYS", L"CON\\x.cfg", L"NULL", L"NUL1", L"COM10", L"COM", L"LPT", L"COMA",
        L"COM\u2074", L"AUXILIARY.CFG", L"ab:nul", L"corvan.cfg:nul", L" NUL", L"C:", L"",
        L"C:\\CORVAN\\CORVAN.CFG", L"\\\\server\\share\\x", L"\\\\?\\C:\\dir\\corvan.cfg",
        L"\\\\?\\UNC\\server\\share\\x"}) {
    EXPECT_FALSE(IsReservedDeviceName(name)) << name;
  }
}

TEST_F(WindowsFileSystemTest, InputFilesReadAndFailAsOnPosix) {
  auto file = files_.OpenInput(In("CORVAN.CFG"));
  EXPECT_EQ(file->Length(), 8u);
  EXPECT_EQ(ReadAll(*file), "CONF=1\r\n");

  // A missing file and a missing folder give different failures, and a folder or a device gives an
  // access error. The last row passes a length of 3 because a plain literal would stop at the zero
  // byte and ask for "a".
  const struct {
    std::string name;
    const char* failure;
  } cases[] = {
      {In("missing.cfg"), kFileNotFound},
      {In("nowhere\\x.cfg"), kPathNotFound},
      {In("sub"), kAccessError},
      {In("*.cfg"), kBadFileName},
      {In("CON"), kAccessError},
      {"NUL", kAccessError},
      {"nul:x", kAccessError},
      {In("aux .txt:"), kAccessError},
      {"", kBadFileName},
      {std::string("a\0b", 3), kBadFileName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf([&] { files_.OpenInput(c.name); }), c.failure) << c.name;
  }
}

TEST_F(WindowsFileSystemTest, NewFileAppearsOnlyOnCommitAndReplacesAnyCase) {
  WriteFile(dir_ / "CORVAN.NEW", "old bytes");
  const std::vector<std::string> before = Listing(dir_.path());
  auto output = files_.OpenOutput(In("corvan.new"), nullptr);
  output->Write("new ", 4);
  output->Write("bytes", 5);
  // Read while the output is still open: both writes must have gone somewhere other than the
  // target.
  EXPECT_EQ(ReadFile(dir_ / "CORVAN.NEW"), "old bytes");
  output->Commit();
  EXPECT_EQ(Listing(dir_.path()), before);  // no second file, no temporary file left
  EXPECT_EQ(ReadFile(dir_ / "CORVAN.NEW"), "new bytes");
}

TEST_F(WindowsFileSystemTest, UncommittedNewFileLeavesNothing) {
  const std::vector<std::string> before = Listing(dir_.path());
  {
    // Leaving the block destroys the output without a commit, which must take its temporary file
    // along. The second block repeats this over an existing file, whose bytes must survive.
    auto output = files_.OpenOutput(In("Corvan.New"), nullptr);
    output->Write("partial", 7);
  }
  EXPECT_EQ(Listing(dir_.path()), before);
  WriteFile(dir_ / "Pellix.New", "kept");
  {
    auto output = files_.OpenOutput(In("PELLIX.NEW"), nullptr);
    output->Write("partial", 7);
  }
  EXPECT_EQ(ReadFile(dir_ / "Pellix.New"), "kept");
}

TEST_F(WindowsFileSystemTest, UnfinishedOutputIsRemovedForTheControlHandler) {
  const std::vector<std::string> before = Listing(dir_.path());
  auto output = files_.OpenOutput(In("corvan.new"), nullptr);
  output->Write("partial", 7);
  // The cleanup runs while the output is still alive, as a control event would find it. The reset
  // then destroys an output whose file is already gone, and must cope with that.
  RunEmergencyCleanups();
  output.reset();
  EXPECT_EQ(Listing(dir_.path()), before);
}

// Another run writing the same new file holds it, shared with nobody, for a moment
// after its own rename: the commit waits for it, and gives up on a handle never closed.
TEST_F(WindowsFileSystemTest, CommitWaitsOutAnotherHandleOnTheNewFile) {
  const fs::path target = dir_ / "corvan.new";
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "held");
    WriteFile(target, "old bytes");
    const std::vector<std::string> before = Listing(dir_.path());
    // Share mode 0 makes every other open of the file fail until this handle is closed.
    const HANDLE other = CreateFileW(target.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Checked before the thread starts, since leaving the test with a joinable std::thread would
    // end the program.
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::thread closer;
    if (released) {
      closer = std::thread([other] {
        // Long enough for the commit to meet the closed-off file first, so it has to keep trying
        // for at least the rest of this time.
        Sleep(200);
        CloseHandle(other);
      });
    }
    {
      auto output = files_.OpenOutput(Text(target), nullptr);
      output->Write("new bytes", 9);
      EXPECT_EQ(FailureOf([&] { output->Commit(); }), released ? kNoFailure : kPermissionDenied);
    }
    if (released) {
      closer.join();
    } else {
      // Has to come before ReadFile below, which could not open the file while this handle shares
      // it with nobody.
      CloseHandle(other);
    }
    EXPECT_EQ(ReadFile(target), released ? "new bytes" : "old bytes");
    EXPECT_EQ(Listing(dir_.path()), before);
  }
}

TEST_F(WindowsFileSystemTest, FileBeingReadIsAlreadyOpenByAnyName) {
  // A hard link is a second name of the same file, so comparing paths, even normalised ones, would
  // miss it. The check has to go by the file's identity.
  ASSERT_TRUE(CreateHardLinkW((dir_ / "linked.cfg").wstring().c_str(),
                              (dir_ / "Corvan.Cfg").wstring().c_str(), nullptr));
  {
    // Must live through the loop, because the refusal lasts only as long as the file is open for
    // reading.
    auto input = files_.OpenInput(In("Corvan.Cfg"));
    for (const std::string& name : {In("CORVAN.CFG"), In("corvan.cfg"), In("LINKED.CFG"),
                                    Text(dir_.path()) + "/sub/../Corvan.Cfg"}) {
      EXPECT_EQ(FailureOf([&] { files_.OpenOutput(name, nullptr); }), kFileAlreadyOpen) << name;
    }
    EXPECT_EQ(ReadFile(dir_ / "Corvan.Cfg"), "CONF=1\r\n");  // never emptied
  }
  // Closed, it is forgotten.
  EXPECT_EQ(FailureOf([&] { files_.OpenOutput(In("CORVAN.CFG"), nullptr); }), kNoFailure);
}

// A symbolic link as the system makes it, where this user may make one (developer mode
// or an administrator). Wine reports success and makes nothing: there the end-to-end
// test makes host links instead.
bool MakeLink(const fs::path& link, const std::wstring& target, DWORD kind) {
  const std::wstring path = link.wstring();
  // GetFileAttributesW reports on the link itself, not on its target, so a link leading nowhere
  // still counts as made.
  return CreateSymbolicLinkW(path.c_str(), target.c_str(),
                             kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(WindowsFileSystemTest, LinkAtTheNewFileNameIsFollowedOnlyToAFileOfThisUser) {
  if (!MakeLink(dir_ / "probe", L"Corvan.Cfg", 0)) GTEST_SKIP() << "no symbolic links here";
  // Removes the link, not Corvan.Cfg behind it.
  fs::remove(dir_ / "probe");
  WriteFile(dir_ / "real.new", "old bytes");
  // Targets are relative and so resolve from the link's own folder. The link is always called
  // corvan.new, which makes the row with that same target a loop of one.
  const struct {
    const char* what;
    const wchar_t* target;
    DWORD kind;
    const char* refusal;  // none: followed
  } cases[] = {
      {"to a file", L"real.new", 0, nullptr},
      {"leading nowhere", L"missing.new", 0, kLinkLeadsNowhere},
      {"to a folder", L"sub", SYMBOLIC_LINK_FLAG_DIRECTORY, kLinkNotToFile},
      {"in a loop", L"corvan.new", 0, kLinkLoop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path link = dir_ / "corvan.new";
    ASSERT_TRUE(MakeLink(link, c.target, c.kind));
    const std::vector<std::string> before = Listing(dir_.path());
    std::string refusal = kNoFailure;
    std::string subject;
    // Caught by hand because the failure's subject is checked as well as its message.
    try {
      auto output = files_.OpenOutput(In("corvan.new"), nullptr);
      output->Write("new bytes", 9);
      output->Commit();
    } catch (const Failure& failure) {
      refusal = failure.message();
      subject = failure.subject();
    }
    EXPECT_EQ(refusal, c.refusal != nullptr ? c.refusal : kNoFailure);
    // The subject is the link's name as the caller gave it, not the target it leads to.
    EXPECT_EQ(subject, c.refusal != nullptr ? In("corvan.new") : "");
    EXPECT_EQ(ReadFile(dir_ / "real.new"), c.refusal != nullptr ? "old bytes" : "new bytes");
    // The name must still be a link: a followed commit replaces the file behind it, not the link.
    EXPECT_NE(GetFileAttributesW(link.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(Listing(dir_.path()), before);
    WriteFile(dir_ / "real.new", "old bytes");
    // A link made with the directory flag goes with RemoveDirectoryW, which leaves sub itself
    // alone. The name must be free before the next round can make its link.
    if (c.kind == SYMBOLIC_LINK_FLAG_DIRECTORY) {
      RemoveDirectoryW(link.wstring().c_str());
    } else {
      DeleteFileW(link.wstring().c_str());
    }
  }
}

TEST_F(WindowsFileSystemTest, NewFileFailuresAsOnPosix) {
  WriteFile(dir_ / "locked.new", "x");
  SetAttributes(dir_ / "locked.new", FILE_ATTRIBUTE_READONLY);
  // Each of these fails in OpenOutput already, before a byte is written, and the listing compared
  // afterwards shows that no temporary file was left behind.
  const struct {
    std::string name;
    const char* failure;
  } cases[] = {
      {In("locked.new"), kAccessError},
      {In("sub"), kAccessError},
      {In("nowhere\\corvan.new"), kPathNotFound},
      {In("*.new"), kBadFileName},
      {In("CON"), kAccessError},
      {In("aux.new"), kAccessError},
      {In("Com1:"), kAccessError},
  };
  const std::vector<std::string> before = Listing(dir_.path());
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf([&] { files_.OpenOutput(c.name, nullptr); }), c.failure) << c.name;
  }
  EXPECT_EQ(Listing(dir_.path()), before);
  EXPECT_EQ(ReadFile(dir_ / "locked.new"), "x");
}

TEST_F(WindowsFileSystemTest, CurrentDirectoryIsTheProcessOwn) {
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW((dir_ / "sub").wstring().c_str()));
  const std::string current = files_.CurrentDirectory();
  WriteFile(dir_ / "sub" / "Update.Dat", "");
  EXPECT_TRUE(files_.HasOrdinaryFile(current + "\\UPDATE.DAT")) << current;
  EXPECT_TRUE(files_.HasOrdinaryFile("update.dat"));
  EXPECT_NE(current.back(), '\\');
  EXPECT_EQ(current[1], ':');
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  EXPECT_EQ(files_.CurrentDirectory(), "C:\\");
  SetCurrentDirectoryW(saved);
}

TEST(WindowsErrors, MapToTheSameFailuresAsOnPosix) {
  // Several system codes share one message, for instance both disk-full codes. Access denied maps
  // to kPermissionDenied here, while the tests that open a folder or a read-only file expect
  // kAccessError.
  const struct {
    DWORD error;
    const char* failure;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, kFileNotFound},        {ERROR_PATH_NOT_FOUND, kPathNotFound},
      {ERROR_INVALID_DRIVE, kPathNotFound},         {ERROR_ACCESS_DENIED, kPermissionDenied},
      {ERROR_SHARING_VIOLATION, kPermissionDenied}, {ERROR_WRITE_PROTECT, kPermissionDenied},
      {ERROR_TOO_MANY_OPEN_FILES, kTooManyFiles},   {ERROR_DISK_FULL, kDiskFull},
      {ERROR_HANDLE_DISK_FULL, kDiskFull},          {ERROR_NOT_READY, kDiskNotReady},
      {ERROR_INVALID_NAME, kBadFileName},           {ERROR_FILENAME_EXCED_RANGE, kBadFileName},
      {ERROR_NOT_ENOUGH_MEMORY, kOutOfMemory},      {ERROR_CRC, kDeviceIoError},
      {ERROR_CANT_RESOLVE_FILENAME, kLinkLoop},
  };
  for (const auto& c : cases) EXPECT_STREQ(WindowsErrorMessage(c.error), c.failure) << c.error;
}

}  // namespace
}  // namespace updater
