/*
 * Exercises PosixFileSystem against a real host file system: a test typically fills a TempTree,
 * opens or searches through DOS-style names, then checks the result with plain host calls. Inputs
 * are read until Read returns 0; outputs go through OpenOutput, Write and Commit, and nothing may
 * show under the final name before Commit. Failures are compared by message, mostly through
 * FailureOf. Some tests change state that belongs to the whole process, namely the current
 * directory, the umask and the allocation countdown, and must put it back before later code relies
 * on it. The global operator new defined here serves the whole test program, not just the
 * out-of-memory tests.
 */
#include "posix_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emergency_cleanup.h"
#include "failure.h"
#include "files_and_processes.h"
#include "test_support.h"

// Allocation that fails on demand: while `allocationsUntilFailure` is not negative, it
// counts down, and the allocation that finds it at 0 throws.
namespace {
// -1 switches the failures off. A value of 2 lets two allocations succeed and makes the third
// throw. It is a plain variable, so the count is only exact while a single thread allocates.
long allocationsUntilFailure = -1;

void* AllocateOrFail(std::size_t size) {
  // The decrement also happens on the failing call, which takes the counter from 0 to -1. So
  // exactly one allocation fails and the ones after it succeed again, including those made while
  // the exception is handled.
  if (allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory, while operator new must
  // give a real pointer even for size 0. Hence the one-byte minimum.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
}  // namespace

// The array and nothrow forms are replaced along with this one, so that allocations through them
// take part in the countdown too and their memory comes from malloc, matching the free in the
// deletes below.
void* operator new(std::size_t size) {
  return AllocateOrFail(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrFail(size);
}
// This form reports failure by a null pointer. The exception has to be caught here, because one
// leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrFail(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
// The size is of no use to free, but the sized forms must be replaced with the plain ones so that
// no memory from malloc reaches another deallocator.
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
// Called when a constructor throws after a nothrow new, so it too has to give the memory back with
// free.
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace updater {
namespace {

using testing::Concat;
using testing::FailureOf;
using testing::kNoFailure;

namespace fs = std::filesystem;

// A real temporary directory, removed with everything in it afterwards.
class TempTree {
 public:
  const std::string& root() const { return root_; }
  // Takes the exact host spelling with forward slashes. No case folding happens here, so the tests
  // can see which entry on the host was really touched.
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Tests name files in directories they never made, such as Fido/Net/Corvan.Cfg, and so rely on
  // WriteFile to create the parents.
  void File(const std::string& relative, const std::string& bytes) const {
    testing::WriteFile(Path(relative), bytes);
  }
  void Directory(const std::string& relative) const { fs::create_directories(Path(relative)); }
  // The target is stored as given and need not exist. A relative target is resolved from the
  // directory that holds the link, not from the root of the tree, so a link in NET reaches the
  // root's files with "../".
  void Link(const std::string& relative, const std::string& target) const {
    fs::create_symlink(target, Path(relative));
  }
  void Fifo(const std::string& relative) const {
    if (mkfifo(Path(relative).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  // A file that cannot be opened gives the text "<missing>" instead of a failure, so a comparison
  // with the expected bytes fails and shows why.
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Every name in the directory, hidden ones included, sorted.
  std::vector<std::string> List(const std::string& relative = "") const {
    return testing::Listing(relative.empty() ? root_ : Path(relative));
  }

 private:
  // Must stay declared before root_, whose initialiser reads the path from it.
  testing::TempDir dir_;
  std::string root_ = dir_.path().string();
};

// Relies on Read returning 0 at the end, and on nothing else, to stop. The small default chunk
// makes even short files take several reads: the 10 bytes of "node lines" need at least two, and
// then the one that returns 0.
std::string ReadAll(InputFile& file, std::size_t chunk = 7) {
  std::string bytes;
  std::vector<char> buffer(chunk);
  while (std::size_t count = file.Read(buffer.data(), buffer.size()))
    bytes.append(buffer.data(), count);
  return bytes;
}

// The effective user is the one the host checks permissions against, so tests of refused access
// skip themselves when it is root.
bool RunningAsRoot() {
  return geteuid() == 0;
}

std::string FileName(const std::string& path) {
  return fs::path(path).filename().string();
}

// An ASCII host path written the way the prompts show a directory.
std::string Backslashed(const fs::path& path) {
  std::string text;
  // relative_path drops the leading slash, and each part then brings its own backslash: /tmp/x
  // becomes \tmp\x. The root directory itself would give an empty text, which is why its rendering
  // is checked against a literal.
  for (const fs::path& part : path.relative_path()) text += Concat({"\\", part.string()});
  return text;
}

// dup returns the lowest unused number, so comparing two calls shows a descriptor left open in
// between: with 0, 1 and 2 in use the answer is 3, and once 3 is leaked it is 4. Descriptor 0 must
// be open.
int LowestFreeDescriptor() {
  const int fd = dup(0);
  close(fd);
  return fd;
}

TEST(PosixFileSystemDirectory, RendersTheBaseWithBackslashesAndNoDrive) {
  TempTree tree;
  // The temporary directory lies wherever TMPDIR puts it.
  const std::string root = fs::canonical(tree.root()).string();
  EXPECT_EQ(PosixFileSystem(root).CurrentDirectory(), Backslashed(root));
  EXPECT_EQ(PosixFileSystem("/").CurrentDirectory(), "\\");
  // In code page 437, é is the single byte 0x82. The second directory's character has no place
  // there, so its three UTF-8 bytes are expected as one question mark, not three.
  tree.Directory("Caf\xC3\xA9/\xE6\x97\xA5");
  EXPECT_EQ(PosixFileSystem(root + "/Caf\xC3\xA9/\xE6\x97\xA5").CurrentDirectory(),
            Backslashed(root) + "\\Caf\x82\\?");
}

TEST(PosixFileSystemDirectory, WithoutABaseUsesTheProcessDirectory) {
  TempTree tree;
  tree.File("UPDATE.DAT", "");
  const fs::path previous = fs::current_path();
  fs::current_path(tree.root());
  PosixFileSystem fileSystem;
  const std::string rendered = fileSystem.CurrentDirectory();
  const bool found = fileSystem.HasOrdinaryFile("update.dat");
  const bool foundByRendering = fileSystem.HasOrdinaryFile(rendered + "\\UPDATE.DAT");
  // The answers are collected first and the old directory is restored before they are checked. The
  // process directory is shared with later tests, and this one is deleted when the tree goes out
  // of scope.
  fs::current_path(previous);
  EXPECT_TRUE(rendered.ends_with("\\" + FileName(tree.root()))) << rendered;
  EXPECT_EQ(rendered.find('/'), std::string::npos) << rendered;
  EXPECT_TRUE(found);
  EXPECT_TRUE(foundByRendering);
}

// With a null buffer, glibc's getcwd allocates as much as the path needs, so paths beyond the
// usual limit fit. That memory comes from malloc and must be freed here after the copy is made.
std::string HostWorkingDirectory() {
  char* path = getcwd(nullptr, 0);
  std::string copy = path != nullptr ? path : "<unknown>";
  std::free(path);
  return copy;
}

// A start-up directory whose path is longer than the host takes in one call: its files
// are still found under the text it is shown as, and the walk up finds the same path.
TEST(PosixFileSystemDirectory, AStartDirectoryBeyondThePathLimitStillHoldsItsFiles) {
  TempTree tree;
  const fs::path previous = fs::current_path();
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  const std::string level(200, 'd');
  // Each level adds 200 letters and a separator, so 25 levels come to 5025 bytes.
  constexpr int kLevels = 25;  // more than 4096 bytes below the tree
  for (int depth = 0; depth < kLevels; ++depth) {
    // The tree is built one short relative step at a time, because the host would refuse a single
    // path of the full length. The process ends up in the deepest directory, which the file system
    // object below then takes as its start.
    ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(chdir(level.c_str()), 0);
  }
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before anything reads it.
  std::ofstream("UPDATE.DAT", std::ios::binary) << "map";

  PosixFileSystem fileSystem;
  const std::string here = fileSystem.CurrentDirectory();
  EXPECT_GT(here.size(), 4096u);
  EXPECT_TRUE(here.ends_with("\\" + level + "\\" + level));
  EXPECT_TRUE(fileSystem.HasOrdinaryFile(here + "\\UPDATE.DAT"));
  std::string map;
  // FailureOf turns a thrown Failure into its message, so a lookup that goes wrong is reported as
  // a mismatch and the test still reaches the steps that take the deep tree down.
  EXPECT_EQ(FailureOf([&] { map = ReadAll(*fileSystem.OpenInput(here + "\\UPDATE.DAT")); }),
            kNoFailure);
  EXPECT_EQ(map, "map");
  EXPECT_EQ(FailureOf([&] {
              auto file = fileSystem.OpenOutput(here + "\\NODE.NEW", nullptr);
              file->Write("new", 3);
              file->Commit();
            }),
            kNoFailure);
  // Read by its bare name, which the host resolves from the process directory. This shows that the
  // file landed there, without using a path that is too long.
  std::ifstream written("NODE.NEW", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "new");
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  // Compares the path that HostPathOf finds from a mere descriptor with the host's own answer for
  // the same directory.
  EXPECT_EQ(HostPathOf(directory), HostWorkingDirectory());
  close(directory);

  // The tree is too deep to remove by path.
  unlink("UPDATE.DAT");
  unlink("NODE.NEW");
  // Climbs out the way it came in. After the step up, the directory just left is empty, so rmdir
  // can remove it by its short name.
  for (int depth = 0; depth < kLevels; ++depth) {
    ASSERT_EQ(chdir(".."), 0);
    rmdir(level.c_str());
  }
  fs::current_path(previous);
}

TEST(PosixFileSystemLookup, FindsEveryComponentRegardlessOfCaseAndSeparator) {
  TempTree tree;
  tree.File("Fido/Net/Corvan.Cfg", "node lines");
  PosixFileSystem fileSystem(tree.root());
  const std::string here = fileSystem.CurrentDirectory();
  // The names vary letter case and separators, double the separators, add "." and ".." components,
  // and put the rendered start directory in front. All of them must lead to the one file.
  const std::string names[] = {
      "Fido/Net/Corvan.Cfg",
      "fido\\net\\corvan.cfg",
      "FIDO/NET/CORVAN.CFG",
      "fIDO\\Net/cORVAN.cfg",
      "FIDO\\\\NET//CORVAN.CFG",
      "fido\\.\\net\\..\\NET\\corvan.cfg",
      here + "\\FIDO\\NET\\CORVAN.CFG",
      here + "\\\\fido\\net\\corvan.cfg",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fileSystem.HasOrdinaryFile(name));
    std::unique_ptr<InputFile> file;
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NO_THROW(file = fileSystem.OpenInput(name));
    EXPECT_EQ(ReadAll(*file), "node lines");
  }
}

TEST(PosixFileSystemLookup, PrefersTheExactNameWhereOnlyCaseTellsTwoApart) {
  TempTree tree;
  tree.File("dup.txt", "lower");
  // Has to be asked while only dup.txt exists: a DUP.TXT found now can only be the same file under
  // another spelling. After the next line the question would tell nothing.
  if (fs::exists(tree.Path("DUP.TXT"))) GTEST_SKIP() << "this file system ignores letter case";
  tree.File("DUP.TXT", "upper");
  PosixFileSystem fileSystem(tree.root());
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("dup.txt")), "lower");
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("DUP.TXT")), "upper");
  // Neither is exact: the choice is stable, the first in byte order.
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("Dup.Txt")), "upper");
}

TEST(PosixFileSystemLookup, FindsNonAsciiDirectoriesFromTheirRendering) {
  TempTree tree;
  tree.File("\xE6\x97\xA5\xE6\x9C\xAC/CORVAN.CFG", "cjk");  // no code page 437 form
  tree.File("Caf\xC3\xA9/Area.Txt", "accent");              // é is 0x82
  PosixFileSystem fileSystem(tree.root());
  // Each question mark stands for one character of the directory's name as rendered, not for one
  // of its bytes.
  EXPECT_TRUE(fileSystem.HasOrdinaryFile("??\\*.*"));
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("??\\corvan.cfg")), "cjk");
  EXPECT_TRUE(fileSystem.HasOrdinaryFile("CAF\x82\\AREA.TXT"));
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("caf\x82/area.txt")), "accent");
  // 0x90 is the capital É of code page 437. Letter case is ignored for the ASCII letters of the
  // name, but é and É count as different, so the directory is missing and the failure concerns the
  // path, not the file.
  EXPECT_EQ(FailureOf([&] { fileSystem.OpenInput("CAF\x90\\AREA.TXT"); }), kPathNotFound);

  // A process started inside such a directory finds its own files by the rendering.
  PosixFileSystem inside(tree.Path("\xE6\x97\xA5\xE6\x9C\xAC"));
  const std::string mapLike = inside.CurrentDirectory() + "\\CORVAN.CFG";
  EXPECT_TRUE(inside.HasOrdinaryFile(mapLike)) << mapLike;
  EXPECT_EQ(ReadAll(*inside.OpenInput(mapLike)), "cjk");
}

// A "?" the user typed for a character the screen cannot show opens the one file that
// renders so; when several do, no choice is safe.
TEST(PosixFileSystemLookup, FindsAFileByItsRenderingWhenExactlyOneRendersSo) {
  TempTree tree;
  tree.File("Caf\xE6\x97\xA5.cfg", "one");    // renders Caf?.cfg
  tree.File("Caf\xC3\xA9.cfg", "accent");     // renders Caf\x82.cfg
  tree.File("two\xE6\x97\xA5.cfg", "first");  // both render two?.cfg
  tree.File("two\xE6\x9C\xAC.cfg", "second");
  PosixFileSystem fileSystem(tree.root());
  // A search treats "?" as a wildcard, so here it could match either Caf file. The open below is
  // stricter and takes "?" only for a character that is itself rendered that way, which leaves one
  // candidate.
  EXPECT_TRUE(fileSystem.HasOrdinaryFile("CAF?.CFG"));
  std::string bytes;
  EXPECT_EQ(FailureOf([&] { bytes = ReadAll(*fileSystem.OpenInput("CAF?.CFG")); }), kNoFailure);
  EXPECT_EQ(bytes, "one");
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("caf\x82.cfg")), "accent");
  EXPECT_TRUE(fileSystem.HasOrdinaryFile("TWO?.CFG"));
  // The search just above says that something matches, yet opening must refuse, since both files
  // render as two?.cfg and nothing in the text tells them apart.
  EXPECT_EQ(FailureOf([&] { fileSystem.OpenInput("TWO?.CFG"); }), kBadFileName);
}

// Two directories that render alike: the start-up text must mean the one it came from,
// never its first look-alike in sorted order.
TEST(PosixFileSystemLookup, StartUpTextMeansTheDirectoryItWasTakenFrom) {
  // The first byte decides the order: 0xE6 here against 0xE9 in the start directory. A lookup that
  // took the first rendering match would therefore end up in this one.
  const std::string sibling = "u/\xE6\x9B\xB4\xE6\x96\xB0";  // sorts first, renders "??"
  const std::string start = "u/\xE9\x85\x8D\xE7\xBD\xAE";    // renders "??" too
  // With a map in the sibling a wrong lookup would read the wrong file; without one it would find
  // nothing. Both mistakes have to be caught.
  for (bool siblingHasAMap : {true, false}) {
    SCOPED_TRACE(siblingHasAMap ? "a map beside" : "no map beside");
    TempTree tree;
    tree.Directory(sibling);
    if (siblingHasAMap) tree.File(sibling + "/UPDATE.DAT", "sibling map");
    tree.File(start + "/UPDATE.DAT", "real map");
    tree.File(start + "/NODE.CFG", "node");
    PosixFileSystem fileSystem(tree.Path(start));
    const std::string here = fileSystem.CurrentDirectory();
    EXPECT_TRUE(fileSystem.HasOrdinaryFile(here + "\\UPDATE.DAT"));
    EXPECT_EQ(ReadAll(*fileSystem.OpenInput(here + "\\UPDATE.DAT")), "real map");
    EXPECT_TRUE(fileSystem.HasOrdinaryFile(here + "\\*.*"));
    // What follows the start-up text is still looked up in the usual way, with "." components and
    // without regard to case.
    EXPECT_EQ(ReadAll(*fileSystem.OpenInput(here + "\\.\\node.cfg")), "node");
    auto output = fileSystem.OpenOutput(here + "\\NODE.NEW", nullptr);
    output->Write("new", 3);
    output->Commit();
    EXPECT_EQ(tree.Read(start + "/NODE.NEW"), "new");
    // Writing must go to the same directory as reading. A new file in the look-alike would
    // otherwise go unnoticed.
    EXPECT_FALSE(fs::exists(tree.Path(sibling + "/NODE.NEW")));
    // In another case the text is only a rendering: the first look-alike in byte order.
    ASSERT_TRUE(here.ends_with("\\u\\??")) << here;
    const std::string retyped = here.substr(0, here.size() - 5) + "\\U\\??\\UPDATE.DAT";
    EXPECT_EQ(fileSystem.HasOrdinaryFile(retyped), siblingHasAMap);
  }
}

TEST(PosixFileSystemLookup, StartUpTextMeansItsDirectoryWithTheProcessDirectoryToo) {
  TempTree tree;
  tree.File("\xE6\x9B\xB4/UPDATE.DAT", "sibling map");
  tree.File("\xE9\x85\x8D/UPDATE.DAT", "real map");
  const fs::path previous = fs::current_path();
  // The start directory is again the one that sorts second, 0xE9 after 0xE6, so taking the first
  // look-alike would read "sibling map".
  fs::current_path(tree.Path("\xE9\x85\x8D"));
  PosixFileSystem fileSystem;
  const std::string map = fileSystem.CurrentDirectory() + "\\UPDATE.DAT";
  fs::current_path(previous);  // the text still means where it was taken
  std::string bytes;
  EXPECT_EQ(FailureOf([&] { bytes = ReadAll(*fileSystem.OpenInput(map)); }), kNoFailure);
  EXPECT_EQ(bytes, "real map");
}

// A backslash inside a host name reads as a separator in the rendering.
TEST(PosixFileSystemLookup, StartUpDirectoryWithABackslashInItsNameIsFound) {
  TempTree tree;
  // This is one directory whose name holds a backslash, not net inside fido. Split at the
  // separators, the rendered text would name two directories that do not exist, so it can only be
  // found by recognising the start-up text as a whole.
  tree.File("fido\\net/UPDATE.DAT", "map");
  PosixFileSystem fileSystem(tree.Path("fido\\net"));
  const std::string here = fileSystem.CurrentDirectory();
  EXPECT_TRUE(here.ends_with("\\fido\\net")) << here;
  EXPECT_TRUE(fileSystem.HasOrdinaryFile(here + "\\UPDATE.DAT"));
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput(here + "\\update.dat")), "map");
}

TEST(PosixFileSystemLookup, ComponentOnTheWayPrefersADirectoryOverAFile) {
  TempTree tree;
  // Creates the directory corvan. Two files whose names differ from it only by case are added
  // below, one of which matches the spelling CORVAN exactly.
  tree.File("corvan/CFG.TXT", "inside");
  if (fs::exists(tree.Path("CORVAN"))) GTEST_SKIP() << "this file system ignores letter case";
  tree.File("Corvan", "a file");
  tree.File("CORVAN", "exact but a file");
  PosixFileSystem fileSystem(tree.root());
  // A component with more path after it can only be a directory, so all four spellings must reach
  // corvan, even where a file matches exactly.
  for (const char* directory : {"CORVAN", "Corvan", "corvan", "cORVAN"}) {
    SCOPED_TRACE(directory);
    const std::string prefix = std::string(directory) + "\\";
    EXPECT_TRUE(fileSystem.HasOrdinaryFile(prefix + "*.*"));
    std::string bytes;
    EXPECT_EQ(FailureOf([&] { bytes = ReadAll(*fileSystem.OpenInput(prefix + "CFG.TXT")); }),
              kNoFailure);
    EXPECT_EQ(bytes, "inside");
    auto output = fileSystem.OpenOutput(prefix + "NEW.CFG", nullptr);
    // The spellings are all six letters long. Writing the one in use shows that this round's
    // output, not an earlier one, is in NEW.CFG.
    output->Write(directory, 6);
    output->Commit();
    EXPECT_EQ(tree.Read("corvan/NEW.CFG"), directory);
  }
  // As the last component the file is still the file.
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("Corvan")), "a file");
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("CORVAN")), "exact but a file");
}

// Every kind of entry a search must tell apart.
class PosixFileSystemEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.File("CORVAN.CFG", "config");
    tree.File("NODOT", "x");
    tree.File("EMPTY.DAT", "");
    tree.File(".hidden", "h");
    tree.File("READONLY.CFG", "r");
    // Leaves the file without a single write bit, which is what the read-only test depends on.
    fs::permissions(tree.Path("READONLY.CFG"), fs::perms::owner_read | fs::perms::group_read);
    tree.Directory("SUB/INNER");
    tree.File("SUB/.secret", "s");
    tree.Fifo("PIPE");
    // The four links cover the cases a lookup must tell apart: one to a file, one to nothing, one
    // to a directory and one to itself.
    tree.Link("LINK.CFG", "CORVAN.CFG");
    tree.Link("DEAD.CFG", "missing");
    tree.Link("DIRLINK", "SUB");
    tree.Link("LOOP", "LOOP");
  }

  // Declared before fileSystem, which needs the root path when it is constructed. SetUp fills the
  // tree only after that, so the object has to look at the disk when asked and not at
  // construction.
  TempTree tree;
  PosixFileSystem fileSystem{tree.root()};
};

TEST_F(PosixFileSystemEntries, SearchesMatchOrdinaryVisibleFilesOnly) {
  struct Case {
    std::string pattern;
    bool found;
  };
  const Case cases[] = {
      {"*.*", true},
      {"*.CFG", true},
      {"*.cfg", true},
      {"*.TXT", false},
      {"CORVAN.CFG", true},
      {"corvan.cfg", true},
      {"CORVAN.*", true},
      {"C?RVAN.CFG", true},
      {"CORVAN.CF", false},
      {"NODOT", true},
      {"NODOT.*", true},
      {"?????", true},
      {"?", false},
      {"EMPTY.DAT", true},
      {"READONLY.CFG", true},
      {"LINK.CFG", true},
      {".hidden", false},
      {".*", false},
      {"SUB", false},
      {"SUB\\*.*", false},  // only a subdirectory and a hidden file
      {"sub\\inner\\*.*", false},
      {"DIRLINK", false},
      {"DIRLINK\\*.*", false},
      {"PIPE", false},
      {"PIP?", false},
      {"DEAD.CFG", false},
      {"LOOP", false},
      {"MISSING\\*.*", false},
      {"CORVAN.CFG\\*.*", false},
      {"", false},
      {"\\", false},
      {std::string(5000, 'A'), false},
      {std::string("CORVAN\0.CFG", 11), false},
  };
  for (const Case& c : cases) {
    // Shortened so that the 5000-letter pattern does not flood the test output.
    SCOPED_TRACE(c.pattern.substr(0, 40));
    EXPECT_EQ(fileSystem.HasOrdinaryFile(c.pattern), c.found);
  }
}

TEST_F(PosixFileSystemEntries, OpeningForReadingFailsWithTheMessageOfItsClass) {
  struct Case {
    std::string name;
    const char* message;
  };
  // The message depends on which part is at fault. A missing last component is a file not found, a
  // missing or non-directory component before it is a path not found, and something that exists
  // but is no ordinary file is an access error. Wildcards, which a search accepts, make a bad file
  // name here. The explicit length of 11 carries the zero byte into the string, where a plain
  // literal would end at CORVAN.
  const Case cases[] = {
      {"*.CFG", kBadFileName},
      {"CORVAN.C?G", kBadFileName},
      {"", kBadFileName},
      {std::string(300, 'A'), kBadFileName},
      {std::string("CORVAN\0.CFG", 11), kBadFileName},
      {"MISSING.CFG", kFileNotFound},
      {"DEAD.CFG", kFileNotFound},
      {"NODIR\\CORVAN.CFG", kPathNotFound},
      {"S?B\\CORVAN.CFG", kPathNotFound},
      {"CORVAN.CFG\\X", kPathNotFound},
      {"SUB", kAccessError},
      {"DIRLINK", kAccessError},
      {"LOOP", kLinkLoop},
      {"PIPE", kAccessError},  // and no wait for a writer
      {"\\", kAccessError},
      {"\\dev\\null", kAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(FailureOf([&] { fileSystem.OpenInput(c.name); }), c.message);
  }
}

TEST_F(PosixFileSystemEntries, ReadsEveryByteAndReportsTheLengthOfTheMoment) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  // Line ends must arrive unchanged, and 0x1A, the DOS end-of-file mark, must not stop the reading
  // before the tail.
  bytes += "\r\n\x1A tail";
  tree.File("BINARY.DAT", bytes);
  auto file = fileSystem.OpenInput("binary.dat");
  EXPECT_EQ(file->Length(), bytes.size());
  EXPECT_EQ(ReadAll(*file), bytes);
  EXPECT_EQ(ReadAll(*file), "");  // stays at the end

  std::ofstream(tree.Path("BINARY.DAT"), std::ios::binary | std::ios::app) << "more";
  // Length reflects the file as it is now, so the four appended bytes count at once, although the
  // file was opened before they were written.
  EXPECT_EQ(file->Length(), bytes.size() + 4);
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("LINK.CFG")), "config");
  EXPECT_EQ(fileSystem.OpenInput("EMPTY.DAT")->Length(), 0u);
}

// A file is read as it was opened: what is appended meanwhile is not read, and a file
// cut short while it is read is no longer the file that was opened.
TEST_F(PosixFileSystemEntries, AFileIsReadAsItWasWhenOpened) {
  const std::string bytes(200000, 'c');
  tree.File("GROWS.CFG", bytes);
  tree.File("SHRINKS.CFG", bytes);
  auto growing = fileSystem.OpenInput("GROWS.CFG");
  auto shrinking = fileSystem.OpenInput("SHRINKS.CFG");
  char buffer[1000];
  // Puts the reader in the middle of the file before it is cut. The cut at 5000 lies beyond these
  // 1000 bytes, so reading can still go on for a while before the missing rest is noticed.
  ASSERT_EQ(shrinking->Read(buffer, sizeof buffer), sizeof buffer);
  std::ofstream(tree.Path("GROWS.CFG"), std::ios::binary | std::ios::app) << "appended";
  fs::resize_file(tree.Path("SHRINKS.CFG"), 5000);

  // The 8 appended bytes must be left out: reading ends at the 200000 bytes the file had when it
  // was opened.
  EXPECT_EQ(ReadAll(*growing, 4096), bytes);
  std::string rest;
  // Running into the early end has to be an error. An ordinary end of file would pass off a
  // truncated configuration as a complete one.
  EXPECT_EQ(FailureOf([&] { rest = ReadAll(*shrinking, 4096); }), kDeviceIoError);
}

TEST_F(PosixFileSystemEntries, ADirectoryPathIsKnownUpToTheFirstParentThatCannotBeRead) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads directories whatever their mode";
  tree.Directory("SUB/INNER/DEEP");
  const int deep = open(tree.Path("SUB/INNER/DEEP").c_str(), O_RDONLY | O_DIRECTORY);
  // INNER can be listed, so DEEP's name is known; SUB cannot, so INNER's is not.
  fs::permissions(tree.Path("SUB"), fs::perms::owner_exec);
  // The path is worked out from the descriptor by going up through the parents. The part that
  // cannot be learnt is shown as "...".
  const std::string path = HostPathOf(deep);
  // Restored before the check, because the temporary tree cannot be removed while SUB refuses to
  // be listed.
  fs::permissions(tree.Path("SUB"), fs::perms::owner_all);
  close(deep);
  EXPECT_EQ(path, ".../DEEP");
}

TEST_F(PosixFileSystemEntries, UnreadableFileIsPermissionDenied) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads files whatever their mode";
  fs::permissions(tree.Path("CORVAN.CFG"), fs::perms::none);
  EXPECT_EQ(FailureOf([&] { fileSystem.OpenInput("CORVAN.CFG"); }), kPermissionDenied);
}

TEST_F(PosixFileSystemEntries, NewFileThatCannotBeCreatedFailsBeforeAnythingChanges) {
  struct Case {
    std::string name;
    const char* message;
  };
  // Links get messages of their own here. DIRLINK and DEAD.CFG, which fail for reading as an
  // access error and a missing file, are reported as a link not to a file and a link that leads
  // nowhere, since writing through them is what is refused.
  const Case cases[] = {
      {"*.NEW", kBadFileName},
      {"CORVAN.N?W", kBadFileName},
      {"", kBadFileName},
      {std::string(300, 'A'), kBadFileName},
      {"NODIR\\CORVAN.NEW", kPathNotFound},
      {"CORVAN.CFG\\CORVAN.NEW", kPathNotFound},
      {"SUB", kAccessError},
      {"sub\\inner", kAccessError},
      {"DIRLINK", kLinkNotToFile},
      {"DEAD.CFG", kLinkLeadsNowhere},
      {"LOOP", kLinkLoop},
      {"PIPE", kAccessError},
      {"\\", kAccessError},
      {"\\dev\\null", kAccessError},
  };
  // The listing includes hidden names, so a temporary file left behind by a refused open would
  // show up in the comparison as well.
  const std::vector<std::string> before = tree.List();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput(c.name, nullptr); }), c.message);
  }
  EXPECT_EQ(tree.List(), before);
  EXPECT_EQ(tree.List("SUB"), (std::vector<std::string>{".secret", "INNER"}));
}

// No write permission bits means read-only for every user, root included.
TEST_F(PosixFileSystemEntries, ReadOnlyTargetIsAnAccessErrorAndKeepsItsBytes) {
  const std::vector<std::string> before = tree.List();
  // The refusal has to be an explicit check. Replacing a directory entry needs write permission on
  // the directory only, and root passes the host's permission checks anyway, so the host would not
  // stop it.
  EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput("readonly.cfg", nullptr); }), kAccessError);
  EXPECT_EQ(tree.Read("READONLY.CFG"), "r");
  EXPECT_EQ(tree.List(), before);
}

TEST_F(PosixFileSystemEntries, DirectoryWithoutWriteRightIsPermissionDenied) {
  if (RunningAsRoot()) GTEST_SKIP() << "root writes directories whatever their mode";
  fs::permissions(tree.Path("SUB"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput("SUB\\CORVAN.NEW", nullptr); }),
            kPermissionDenied);
  // Gives the right back so that the entries in SUB can be deleted with the tree.
  fs::permissions(tree.Path("SUB"), fs::perms::owner_all);
  EXPECT_EQ(tree.List("SUB"), (std::vector<std::string>{".secret", "INNER"}));
}

TEST(PosixFileSystemOutput, ReplacesTheEntryThatMatchesIgnoringCase) {
  TempTree tree;
  tree.File("CORVAN.NEW", "old");
  PosixFileSystem fileSystem(tree.root());
  auto file = fileSystem.OpenOutput("corvan.new", nullptr);
  file->Write("new", 3);
  file->Commit();
  // The entry keeps the spelling it had on disk, CORVAN.NEW, although the name was given in lower
  // case. A second entry called corvan.new would be wrong.
  EXPECT_EQ(tree.List(), std::vector<std::string>{"CORVAN.NEW"});
  EXPECT_EQ(tree.Read("CORVAN.NEW"), "new");
}

// Names that only case tells apart: whichever were replaced, a user could take another
// of them for the new file, so none is.
TEST(PosixFileSystemOutput, RefusesANameThatMatchesSeveralEntriesByCase) {
  const std::vector<std::string> neighbours[] = {
      {"CORVAN.NEW", "Corvan.New"},  // none exact
      {"corvan.new", "CORVAN.NEW"},  // one exact
      {"Corvan.New", "corvan.new", "CoRvAn.NeW"},
  };
  for (const auto& names : neighbours) {
    SCOPED_TRACE(names.front() + " and others");
    TempTree tree;
    // The probe finds out whether the file system distinguishes case at all; without that the
    // neighbours could not exist side by side. It is removed again so that the listing below holds
    // only the names under test.
    tree.File("probe", "");
    if (fs::exists(tree.Path("PROBE"))) GTEST_SKIP() << "this file system ignores letter case";
    fs::remove(tree.Path("probe"));
    // Each file contains its own name, so afterwards the contents show whether one was overwritten
    // or swapped.
    for (const std::string& name : names) tree.File(name, name);
    const std::vector<std::string> before = tree.List();
    PosixFileSystem fileSystem(tree.root());
    EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput("corvan.new", nullptr); }), kAccessError);
    EXPECT_EQ(tree.List(), before);
    for (const std::string& name : names) EXPECT_EQ(tree.Read(name), name);
  }
}

TEST(PosixFileSystemOutput, RefusesAnyNameOrLinkOfAnOpenInput) {
  struct Case {
    std::string inputName;
    std::string outputName;
  };
  // The output names reach the open file by another case, a symbolic link, a hard link or a detour
  // through "..". Comparing names is not enough; it takes the identity of the file itself.
  const Case cases[] = {
      {"CORVAN.CFG", "CORVAN.CFG"},
      {"CORVAN.CFG", "corvan.cfg"},
      {"corvan.cfg", "Corvan.Cfg"},
      {"CORVAN.CFG", "ALIAS.CFG"},
      {"alias.cfg", "CORVAN.CFG"},
      {"CORVAN.CFG", "hard.cfg"},
      {"HARD.CFG", "corvan.cfg"},
      {"CORVAN.CFG", "net\\up.cfg"},
      {"CORVAN.CFG", "NET\\..\\CORVAN.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputName + " then " + c.outputName);
    TempTree tree;
    tree.File("CORVAN.CFG", "original");
    tree.File("UPDATE.DAT", "map");
    tree.Link("ALIAS.CFG", "CORVAN.CFG");
    fs::create_hard_link(tree.Path("CORVAN.CFG"), tree.Path("HARD.CFG"));
    tree.Directory("NET");
    tree.Link("NET/UP.CFG", "../CORVAN.CFG");
    const std::vector<std::string> before = tree.List();
    PosixFileSystem fileSystem(tree.root());
    // A second, unrelated input stays open to the end. It must not get in the way of the output
    // that is allowed in the last step.
    auto map = fileSystem.OpenInput("UPDATE.DAT");
    auto input = fileSystem.OpenInput(c.inputName);
    auto again = fileSystem.OpenInput(c.inputName);

    EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput(c.outputName, nullptr); }), kFileAlreadyOpen);
    EXPECT_EQ(tree.Read("CORVAN.CFG"), "original");
    EXPECT_EQ(tree.List(), before);
    EXPECT_EQ(ReadAll(*input), "original");
    // Open twice, the file stays open until both are closed.
    again.reset();
    EXPECT_EQ(FailureOf([&] { fileSystem.OpenOutput(c.outputName, nullptr); }), kFileAlreadyOpen);
    // Not open, the same file may be replaced.
    input.reset();
    // The returned object is destroyed at once without a Commit, so this only shows that opening
    // is allowed again and replaces nothing.
    EXPECT_NO_THROW(fileSystem.OpenOutput(c.outputName, nullptr));
  }
}

TEST(PosixFileSystemOutput, DestroyedWithoutCommitLeavesEverythingAsItWas) {
  // Both ways of keeping unfinished bytes must look the same from outside, whether or not the
  // temporary file has a name in the directory.
  for (TemporaryFiles kind : {TemporaryFiles::kUnnamedWhereSupported, TemporaryFiles::kNamed}) {
    SCOPED_TRACE(kind == TemporaryFiles::kNamed ? "named" : "unnamed where supported");
    TempTree tree;
    tree.File("CORVAN.NEW", "older");
    PosixFileSystem fileSystem(tree.root(), kind);
    {
      auto replacing = fileSystem.OpenOutput("CORVAN.NEW", nullptr);
      auto fresh = fileSystem.OpenOutput("FRESH.NEW", nullptr);
      replacing->Write("half a file", 11);
      fresh->Write("half", 4);
      // Nothing shows under the names, nor to a search, before Commit.
      EXPECT_EQ(tree.Read("CORVAN.NEW"), "older");
      EXPECT_FALSE(fs::exists(tree.Path("FRESH.NEW")));
      // The named kind does have an entry in the directory at this moment, so the search must not
      // mistake it for a match either.
      EXPECT_FALSE(fileSystem.HasOrdinaryFile("FRESH.*"));
    }
    // Leaving the block destroyed both outputs. The full listing now also proves that no temporary
    // file was left.
    EXPECT_EQ(tree.List(), std::vector<std::string>{"CORVAN.NEW"});
    EXPECT_EQ(tree.Read("CORVAN.NEW"), "older");
  }
}

TEST(PosixFileSystemOutput, CommitPublishesExactlyTheBytesWritten) {
  TempTree tree;
  tree.Directory("NET");
  PosixFileSystem fileSystem(tree.root());
  std::string bytes;
  // 1048579 bytes, three more than 1 MiB, so the data does not end on a round block boundary.
  // Since 7 is odd, every run of 256 bytes holds each value once, and a lost or shifted piece
  // shows up in the comparison.
  for (int at = 0; at < (1 << 20) + 3; ++at) bytes += static_cast<char>(at * 7 % 256);
  auto file = fileSystem.OpenOutput("net\\corvan.new", nullptr);
  // A single byte first puts the large write out of step with any block size, and the empty write
  // between them must add nothing.
  file->Write(bytes.data(), 1);
  file->Write(bytes.data() + 1, 0);
  file->Write(bytes.data() + 1, bytes.size() - 1);
  file->Commit();
  EXPECT_EQ(tree.List("NET"), std::vector<std::string>{"corvan.new"});
  EXPECT_EQ(tree.Read("NET/corvan.new"), bytes);
  EXPECT_TRUE(fileSystem.HasOrdinaryFile("NET\\CORVAN.NEW"));
  EXPECT_NO_THROW(file->Commit());  // once published, a second Commit changes nothing
  EXPECT_EQ(FailureOf([&] { file->Write("x", 1); }), kAccessError);
  // Destroying an output normally discards its work. After a Commit it has to leave the published
  // file alone.
  file.reset();
  EXPECT_EQ(tree.Read("NET/corvan.new"), bytes);
}

// A configuration holding passwords is often closed to others: its new file must not
// open it up again. A file replaced keeps whatever its owner chose.
TEST(PosixFileSystemOutput, NewFileIsNoMoreOpenThanItsOriginalAndAReplacementKeepsItsMode) {
  struct Case {
    mode_t original;  // 0: the new file is made from no file
    mode_t mask;
    bool replacing;  // a file of mode 0664 is there already
    mode_t expected;
  };
  // Without an original the mode is 0666 less the mask: 0666 with mask 027 gives 0640. With one,
  // the original's bits limit it further and execute bits are dropped: 0755 with mask 022 gives
  // 0644, and 0644 with mask 077 gives 0600. In the last row the replaced file keeps its 0664,
  // although the original has 0600 and the mask is 022.
  const Case cases[] = {
      {0, 027, false, 0640},  {0600, 022, false, 0600}, {0644, 077, false, 0600},
      {0640, 0, false, 0640}, {0604, 022, false, 0604}, {0755, 022, false, 0644},
      {0777, 0, false, 0666}, {0600, 022, true, 0664},
  };
  for (const Case& c : cases) {
    std::ostringstream trace;
    trace << std::oct << "original " << c.original << " mask " << c.mask
          << (c.replacing ? " replacing" : "");
    SCOPED_TRACE(trace.str());
    TempTree tree;
    tree.File("CORVAN.CFG", "config");
    if (c.original != 0) fs::permissions(tree.Path("CORVAN.CFG"), fs::perms(c.original));
    if (c.replacing) {
      tree.File("CORVAN.NEW", "old");
      fs::permissions(tree.Path("CORVAN.NEW"), fs::perms(0664));
    }
    PosixFileSystem fileSystem(tree.root());
    const auto original = fileSystem.OpenInput("CORVAN.CFG");
    // The mask belongs to the whole process. Failures inside the block are turned into text by
    // FailureOf, so the line that restores the mask is still reached.
    const mode_t previous = umask(c.mask);
    const std::string failure = FailureOf([&] {
      auto file = fileSystem.OpenOutput("CORVAN.NEW", c.original != 0 ? original.get() : nullptr);
      file->Write("x", 1);
      file->Commit();
    });
    umask(previous);
    EXPECT_EQ(failure, kNoFailure);
    struct stat info;
    ASSERT_EQ(stat(tree.Path("CORVAN.NEW").c_str(), &info), 0);
    // 07777 takes in the set-user, set-group and sticky bits, so none of these may appear on the
    // new file either.
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
  }
}

// Every name below `root`, as paths from it, links not followed.
std::vector<std::string> EveryName(const fs::path& root, const fs::path& below = {}) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / below)) {
    const fs::path name = below / entry.path().filename();
    names.push_back(name.string());
    // symlink_status looks at the entry itself, so a link to a directory is listed but not
    // entered. Following it would never end in a tree with a link to ".", such as THEIRDIR below.
    if (fs::is_directory(fs::symlink_status(entry.path()))) {
      const std::vector<std::string> inner = EveryName(root, name);
      names.insert(names.end(), inner.begin(), inner.end());
    }
  }
  // Directory order is unspecified, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The message and the subject of the Failure that `action` throws.
std::pair<std::string, std::string> FailureAndSubject(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return {failure.message(), failure.subject()};
  }
  // Reached only when the action threw nothing. Exceptions other than Failure are not caught here
  // and go on to the caller.
  return {kNoFailure, ""};
}

// The link stays as its owner made it; the file it finally names is replaced.
TEST(PosixFileSystemLinks, ANewFileIsWrittenThroughTheUsersOwnLinksToAFile) {
  TempTree tree;
  tree.File("REAL/CORVAN.NEW", "old");
  tree.Link("REALLINK", "REAL");
  tree.Link("LINK.NEW", "REAL/CORVAN.NEW");
  tree.Link("CHAIN.NEW", "LINK.NEW");
  // Here ".." comes after a link, so it means the parent of REAL, where the link leads. The link
  // is then passed a second time.
  tree.Link("VIA.NEW", "REALLINK/../REALLINK/CORVAN.NEW");
  tree.Link("ABSOLUTE.NEW", tree.Path("REAL/CORVAN.NEW"));
  // This link lies inside REAL, so its text has to go up one level first to get back to the same
  // file.
  tree.Link("REAL/BACK.NEW", "../REAL/./CORVAN.NEW");
  const std::vector<std::string> before = EveryName(tree.root());
  PosixFileSystem fileSystem(tree.root());
  for (const char* name : {"link.new", "CHAIN.NEW", "VIA.NEW", "ABSOLUTE.NEW", "real\\back.new"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] {
                auto file = fileSystem.OpenOutput(name, nullptr);
                // The name used is written as the content, so each round leaves different bytes
                // and a round that wrote nothing would be noticed.
                file->Write(name, std::string(name).size());
                file->Commit();
              }),
              kNoFailure);
    EXPECT_EQ(tree.Read("REAL/CORVAN.NEW"), name);
    EXPECT_EQ(EveryName(tree.root()), before);
  }
  // The listing compares names only and would look the same if a plain file had taken the place of
  // the link.
  EXPECT_TRUE(fs::is_symlink(tree.Path("LINK.NEW")));
}

// A link to nothing would create a file wherever it points; a link to anything but a
// file is not the file to replace; and a refused link is not replaced either, which
// would undo what its owner set up. The name as given is the failure's subject.
TEST(PosixFileSystemLinks, ANewFileIsNeverMadeThroughALinkToNothingOrToSomethingElse) {
  struct Case {
    std::string linkText;
    const char* message;
  };
  // Each text becomes the target of PROBE.NEW. Whether the missing part is the file, its directory
  // or a directory that is really a file, the link leads nowhere. A target that exists but is a
  // directory, pipe or device is not a file to replace, and a link back to itself is a loop.
  const Case cases[] = {
      {"REAL/MADE.NEW", kLinkLeadsNowhere},
      {"NOWHERE/CORVAN.NEW", kLinkLeadsNowhere},
      {"REAL/CORVAN.NEW/INSIDE.NEW", kLinkLeadsNowhere},
      {"DEAD.NEW", kLinkLeadsNowhere},  // a link to a link to nothing
      {"REALLINK/MADE.NEW", kLinkLeadsNowhere},
      {"REAL", kLinkNotToFile},
      {"REAL/", kLinkNotToFile},
      {"REALLINK", kLinkNotToFile},
      {"/", kLinkNotToFile},
      {"PIPE", kLinkNotToFile},
      {"/dev/null", kLinkNotToFile},
      {"PROBE.NEW", kLinkLoop},
      {"REALLINK/../PROBE.NEW", kLinkLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linkText);
    TempTree tree;
    tree.File("REAL/CORVAN.NEW", "old");
    tree.Link("REALLINK", "REAL");
    tree.Link("DEAD.NEW", "REAL/MADE.NEW");
    tree.Fifo("PIPE");
    tree.Link("PROBE.NEW", c.linkText);
    const std::vector<std::string> before = EveryName(tree.root());
    PosixFileSystem fileSystem(tree.root());
    const auto [message, subject] =
        FailureAndSubject([&] { fileSystem.OpenOutput("real\\..\\probe.new", nullptr); });
    EXPECT_EQ(message, c.message);
    // The subject has to be the name exactly as it was typed, detour through ".." included, not
    // the path it was resolved to.
    EXPECT_EQ(subject, "real\\..\\probe.new");
    EXPECT_EQ(EveryName(tree.root()), before);
    EXPECT_EQ(tree.Read("REAL/CORVAN.NEW"), "old");
    EXPECT_EQ(fs::read_symlink(tree.Path("PROBE.NEW")), c.linkText);
  }
}

// Runs `check` in a child process as `user` and gives back what it returned; the
// child must not touch the test framework.
std::string AsUser(uid_t user, const std::function<std::string()>& check) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    std::string report = "cannot become the user";
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The supplementary groups are cleared so that none of root's memberships widen what
    // the user can reach.
    if (setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0) report = check();
    const ssize_t ignored = write(ends[1], report.data(), report.size());
    (void)ignored;
    // Leaves without running destructors or exit handlers. Otherwise the child could delete the
    // temporary tree the parent still uses, or write out buffered test output a second time.
    _exit(0);
  }
  // The parent must close its own writing end, or the read below would never see the end of the
  // pipe after the child has gone.
  close(ends[1]);
  std::string report;
  char buffer[256];
  ssize_t count;
  while ((count = read(ends[0], buffer, sizeof buffer)) > 0) report.append(buffer, count);
  close(ends[0]);
  // Waits only after the pipe is drained, since a child blocked on a full pipe would never exit.
  // It also collects the child so that no zombie is left.
  waitpid(pid, nullptr, 0);
  return report;
}

// The host takes plain numbers for ownership and setuid, so no accounts have to exist. The two
// must differ from each other and from root's 0.
constexpr uid_t kSomeUser = 65534;
constexpr uid_t kAnotherUser = 65533;

class PosixFileSystemOthersLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test bodies from running, so they can count on root's rights
    // and on the links made below.
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can make links that are other users'";
    // A folder any user may enter holds a file only root may read, and links of a user
    // that are neither root nor the one running the checks below.
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    tree.File("SECRET", "root only");
    ASSERT_EQ(chmod(tree.Path("SECRET").c_str(), 0600), 0);
    tree.File("PUBLIC/CORVAN.CFG", "config");
    tree.File("PUBLIC/CORVAN.NEW", "old");
    ASSERT_EQ(chmod(tree.Path("PUBLIC").c_str(), 0777), 0);
    // The files in PUBLIC belong to the user the child process becomes, so a refusal there is due
    // to the link and not to the file's own permissions.
    for (const char* file : {"PUBLIC/CORVAN.CFG", "PUBLIC/CORVAN.NEW"}) {
      ASSERT_EQ(chown(tree.Path(file).c_str(), kSomeUser, kSomeUser), 0);
    }
    OthersLink("THEIRS.NEW", "SECRET");
    OthersLink("THEIRS.CFG", "SECRET");
    // Leads to the folder it lies in, so any path through it names files that can also be reached
    // directly. Only the ownership of the link makes a difference.
    OthersLink("THEIRDIR", ".");
    OthersLink("PUBLIC/PLANTED.NEW", "CORVAN.CFG");
    OthersLink("PUBLIC/PLANTED.CFG", "CORVAN.CFG");
    // Root's own link ending at another user's, and next to it one whose text passes through
    // another user's directory link. Both are refused below, because every link along the way
    // counts, not just the first.
    tree.Link("MINE.NEW", "THEIRS.NEW");
    tree.Link("MINE2.NEW", "THEIRDIR/SECRET");
    tree.Link("MINE.CFG", "SECRET");
  }

  void OthersLink(const std::string& relative, const std::string& target) {
    tree.Link(relative, target);
    // lchown changes the owner of the link itself, whereas chown would follow it and hand over the
    // target.
    ASSERT_EQ(lchown(tree.Path(relative).c_str(), kAnotherUser, kAnotherUser), 0);
  }

  TempTree tree;
};

// Another user's link could make root overwrite, or copy out, a file of root's choosing.
TEST_F(PosixFileSystemOthersLinks, RootFollowsOnlyItsOwnLinks) {
  PosixFileSystem fileSystem(tree.root());
  const std::vector<std::string> before = EveryName(tree.root());
  // The foreign link is met as the last component, behind a link of root's own, inside the text of
  // such a link, as a directory on the way and in the shared folder.
  const std::string outputs[] = {"theirs.new", "MINE.NEW", "MINE2.NEW", "THEIRDIR\\CORVAN.NEW",
                                 "PUBLIC\\PLANTED.NEW"};
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureAndSubject([&] { fileSystem.OpenOutput(name, nullptr); }),
              std::make_pair(std::string(kLinkNotOwned), name));
  }
  const std::string inputs[] = {"theirs.cfg", "THEIRDIR\\SECRET", "THEIRDIR\\MINE.CFG",
                                "PUBLIC\\PLANTED.CFG"};
  for (const std::string& name : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureAndSubject([&] { fileSystem.OpenInput(name); }),
              std::make_pair(std::string(kLinkNotOwned), name));
  }
  EXPECT_EQ(EveryName(tree.root()), before);
  EXPECT_EQ(tree.Read("SECRET"), "root only");
  // Root's own links lead where root made them lead.
  EXPECT_EQ(ReadAll(*fileSystem.OpenInput("MINE.CFG")), "root only");
}

// In a shared folder any user can plant a link: a user reads through it only what they
// could read anyway, but never writes through it.
TEST_F(PosixFileSystemOthersLinks, AUserReadsThroughAnyLinkButWritesThroughOwnLinksOnly) {
  const std::string report = AsUser(kSomeUser, [this] {
    PosixFileSystem fileSystem(tree.root());
    std::string seen;
    // The inner append runs before the outer one, so the report begins with the bytes read,
    // followed by the outcome: "config" and then kNoFailure.
    seen += FailureOf([&] { seen += ReadAll(*fileSystem.OpenInput("PUBLIC\\PLANTED.CFG")); });
    // The link itself may be followed, but SECRET has mode 0600 and belongs to root, so the host's
    // own permission check refuses the read.
    seen += "; " + FailureOf([&] { fileSystem.OpenInput("THEIRS.CFG"); });
    // Refused although the link leads to a file this user owns and could write to directly.
    seen += "; " + FailureOf([&] { fileSystem.OpenOutput("PUBLIC\\PLANTED.NEW", nullptr); });
    seen += "; " + FailureOf([&] {
              // Here the foreign link is a directory on the way and not the name being written.
              // That is allowed for an ordinary user, while root is refused at the same link.
              auto file = fileSystem.OpenOutput("THEIRDIR\\PUBLIC\\CORVAN.NEW", nullptr);
              file->Write("new", 3);
              file->Commit();
            });
    return seen;
  });
  EXPECT_EQ(report, Concat({"config", kNoFailure, "; ", kPermissionDenied, "; ", kLinkNotOwned,
                            "; ", kNoFailure}));
  EXPECT_EQ(tree.Read("PUBLIC/CORVAN.CFG"), "config");
  EXPECT_EQ(tree.Read("PUBLIC/CORVAN.NEW"), "new");
}

// Every allocation in turn runs out of memory while the new file is opened.
void ExpectNothingLeftWhenMemoryRunsOut(TemporaryFiles kind) {
  TempTree tree;
  tree.File("CORVAN.NEW", "old");
  PosixFileSystem fileSystem(tree.root(), kind);
  const std::vector<std::string> before = tree.List();
  // Measured after the file system object exists, so descriptors it may hold for itself do not
  // count as leaks.
  const int freeDescriptor = LowestFreeDescriptor();
  bool opened = false;
  // Round 0 fails the first allocation, round 1 the second, and so on, until OpenOutput returns.
  // The limit of 1000 keeps a file that never opens from looping forever.
  for (long failing = 0; !opened; ++failing) {
    ASSERT_LT(failing, 1000) << "never opened";
    SCOPED_TRACE(failing);
    // Armed after the trace is set up, because that may allocate and would use up part of the
    // count.
    allocationsUntilFailure = failing;
    try {
      auto file = fileSystem.OpenOutput("corvan.new", nullptr);
      // Switched off straight after the open, so that closing the file and the checks below do not
      // run out of memory themselves. The file is then destroyed uncommitted at the end of the
      // block.
      allocationsUntilFailure = -1;
      opened = true;
    } catch (const std::bad_alloc&) {
      allocationsUntilFailure = -1;
    }
    // Checked after the successful round as well, when the output has been opened and dropped
    // without a Commit.
    EXPECT_EQ(tree.List(), before);
    EXPECT_EQ(LowestFreeDescriptor(), freeDescriptor);
  }
  EXPECT_EQ(tree.Read("CORVAN.NEW"), "old");
}

TEST(PosixFileSystemOutput, RunningOutOfMemoryLeavesNoDescriptorOrTemporaryFile) {
  for (TemporaryFiles kind : {TemporaryFiles::kUnnamedWhereSupported, TemporaryFiles::kNamed}) {
    SCOPED_TRACE(kind == TemporaryFiles::kNamed ? "named" : "unnamed where supported");
    ExpectNothingLeftWhenMemoryRunsOut(kind);
  }
}

// A search answers "no match" only for failures of the file system itself.
TEST(PosixFileSystemLookup, RunningOutOfMemoryInASearchIsNoAnswer) {
  TempTree tree;
  tree.File("CORVAN.CFG", "x");
  PosixFileSystem fileSystem(tree.root());
  for (const char* pattern : {"*.*", "corvan.cfg"}) {
    SCOPED_TRACE(pattern);
    // The string is built before the countdown starts, so the allocation that fails belongs to the
    // search and not to the making of its argument.
    const std::string name = pattern;
    allocationsUntilFailure = 0;
    // The exception has to come out. Returning false would claim that no file matches when the
    // search was never finished.
    EXPECT_THROW(fileSystem.HasOrdinaryFile(name), std::bad_alloc);
    allocationsUntilFailure = -1;
    // Repeats the search with memory available, which shows that the failed attempt did no lasting
    // harm to the object.
    EXPECT_TRUE(fileSystem.HasOrdinaryFile(name));
  }
}

// Only a named temporary file is left for a signal handler to remove.
TEST(PosixFileSystemOutput, SignalTimeCleanupRemovesTheLatestUnfinishedFileOnly) {
  TempTree tree;
  PosixFileSystem fileSystem(tree.root(), TemporaryFiles::kNamed);
  auto committed = fileSystem.OpenOutput("DONE.NEW", nullptr);
  committed->Write("done", 4);
  // From here on the file is published, and the cleanup must no longer regard it as unfinished.
  committed->Commit();
  auto earlier = fileSystem.OpenOutput("EARLIER.NEW", nullptr);
  auto latest = fileSystem.OpenOutput("LATEST.NEW", nullptr);
  earlier.reset();                    // gone by itself; the latest must stay remembered
  ASSERT_EQ(tree.List().size(), 2u);  // DONE.NEW and the latest's temporary file
  RunEmergencyCleanups();
  EXPECT_EQ(tree.List(), std::vector<std::string>{"DONE.NEW"});
  EXPECT_EQ(tree.Read("DONE.NEW"), "done");
  // The temporary file was already removed by the cleanup, so the destructor has to cope with
  // finding nothing to delete.
  latest.reset();
  RunEmergencyCleanups();  // nothing left to remove
  EXPECT_EQ(tree.List(), std::vector<std::string>{"DONE.NEW"});
}

TEST(PosixFileSystemErrors, HostErrorsMapToTheFailureClasses) {
  struct Case {
    int error;
    Missing missing;
    const char* message;
  };
  // ENOENT is the one error whose message depends on the second argument, so it is listed with
  // both values. Several errors share a message: EFBIG, EDQUOT and ENOSPC all count as a full
  // disk, and EBUSY is treated like EIO.
  const Case cases[] = {
      {ENOENT, Missing::kFile, kFileNotFound},      {ENOENT, Missing::kPath, kPathNotFound},
      {ENOTDIR, Missing::kFile, kPathNotFound},     {EACCES, Missing::kFile, kPermissionDenied},
      {EPERM, Missing::kFile, kPermissionDenied},   {EROFS, Missing::kFile, kPermissionDenied},
      {EMFILE, Missing::kFile, kTooManyFiles},      {ENFILE, Missing::kFile, kTooManyFiles},
      {ENOSPC, Missing::kFile, kDiskFull},          {EDQUOT, Missing::kFile, kDiskFull},
      {EIO, Missing::kFile, kDeviceIoError},        {ENXIO, Missing::kFile, kDeviceUnavailable},
      {ENODEV, Missing::kFile, kDeviceUnavailable}, {ENAMETOOLONG, Missing::kFile, kBadFileName},
      {EINVAL, Missing::kFile, kBadFileName},       {EISDIR, Missing::kFile, kAccessError},
      {ENOMEM, Missing::kFile, kOutOfMemory},       {EBUSY, Missing::kFile, kDeviceIoError},
      {EFBIG, Missing::kFile, kDiskFull},           {ELOOP, Missing::kFile, kLinkLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Compares the texts and not the pointers, so it does not matter whether both sides use the
    // same copy of a message.
    EXPECT_STREQ(ErrnoMessage(c.error, c.missing), c.message);
  }
}

}  // namespace
}  // namespace updater
