/*
 * Pins down how DOS-style names are handled as plain text, with no disk involved. Names are split
 * into components, compared without regard to ASCII case and matched against wildcard patterns. A
 * last group turns host paths into the backslash form shown in prompts, in code page 437.
 */
#include "dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

// A name is absolute when it begins with a separator of either kind, and repeated or trailing
// separators add no empty component. Drives get no special treatment: "C:\FD" is relative with
// "C:" as its first component. Blanks and ".." are kept as they are.
TEST(DosNames, SplitsAtEitherSeparatorAndDropsEmptyComponents) {
  struct Case {
    std::string name;
    bool absolute;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"CORVAN.CFG", false, {"CORVAN.CFG"}},
      {"\\FD\\NET\\CORVAN.CFG", true, {"FD", "NET", "CORVAN.CFG"}},
      {"/fd/net/corvan.cfg", true, {"fd", "net", "corvan.cfg"}},
      {"fd\\net/corvan.cfg", false, {"fd", "net", "corvan.cfg"}},
      {"\\FD\\\\UPDATE.DAT", true, {"FD", "UPDATE.DAT"}},
      {"\\\\UPDATE.DAT", true, {"UPDATE.DAT"}},
      {"FD\\", false, {"FD"}},
      {"\\", true, {}},
      {"", false, {}},
      {"..\\NET", false, {"..", "NET"}},
      {" FD \\A B", false, {" FD ", "A B"}},
      {"C:\\FD", false, {"C:", "FD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosName split = SplitDosName(c.name);
    EXPECT_EQ(split.absolute, c.absolute);
    EXPECT_EQ(split.components, c.components);
  }
}

TEST(DosNames, ComparesOnlyAsciiLettersWithoutCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // The pair "@[`{" and "`{@[" differs by 0x20 at each position, just as upper and lower case
  // letters do, so a comparison that merely ignored that bit would wrongly call them equal.
  const Case cases[] = {
      {"UPDATE.DAT", "update.dat", true},
      {"Corvan.Cfg", "cORVAN.cFG", true},
      {"", "", true},
      {"CORVAN", "CORVAN.", false},
      {"CORVAN", "CORVAM", false},
      {"@[`{", "`{@[", false},  // neighbours of the letters are not letters
      {"\x82", "\x90", false},  // é and É stay apart, as the core's upper-casing
      {"\x82T\x82", "\x82t\x82", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal);
  }
}

TEST(DosNames, MatchesPatternsAsDosDid) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  // "*.*" also takes names without a dot, and "CORVAN.*" takes plain "CORVAN", but "*.CFG" still
  // needs its extension. "?" stands for exactly one character. "*X" against "XAXBX" needs the star
  // to try again: stopping at the first X would leave "AXBX" unmatched.
  const Case cases[] = {
      {"*.*", "CORVAN.CFG", true},
      {"*.*", "CORVAN", true},
      {"*.*", "corvan.cfg.bak", true},
      {"*", "CORVAN.CFG", true},
      {"*.CFG", "corvan.cfg", true},
      {"*.CFG", "CORVAN.CFGX", false},
      {"*.CFG", "CORVAN", false},
      {"CORVAN.*", "CORVAN", true},
      {"CORVAN.*", "CORVAN.NEW", true},
      {"CORVAN.*", "CORVANX", false},
      {"CORVAN.*", "CORVAN2.NEW", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"?", "", false},
      {"C?RVAN.CFG", "CORVAN.CFG", true},
      {"C?RVAN.CFG", "CRVAN.CFG", false},
      {"*AN*.C?G", "corvan.cfg", true},
      {"*A*A*", "ABA", true},
      {"*A*A*", "AB", false},
      {"*X", "XAXBX", true},
      {"*X", "XAXB", false},
      {"UPDATE.DAT", "update.dat", true},
      {"UPDATE.DAT", "UPDATE.DA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " against " + c.name);
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches);
  }
}

// A leading dot alone makes a name hidden, so ".." counts as hidden while "a.b" does not.
TEST(DosNames, WildcardsAndHiddenNames) {
  EXPECT_TRUE(HasWildcards("*.CFG"));
  EXPECT_TRUE(HasWildcards("CORVAN.CF?"));
  EXPECT_FALSE(HasWildcards("CORVAN.CFG"));
  EXPECT_TRUE(IsHiddenName(".profile"));
  EXPECT_TRUE(IsHiddenName(".."));
  EXPECT_FALSE(IsHiddenName("CORVAN.CFG"));
  EXPECT_FALSE(IsHiddenName("a.b"));
}

TEST(DosNames, RendersHostDirectoriesForThePrompts) {
  struct Case {
    std::string hostPath;
    std::string rendered;
  };
  // The root stays a single backslash, though trailing separators are dropped elsewhere.
  // Replacement goes by character, not by byte: the six bytes of two CJK characters become two
  // question marks, and a stray 0xFF becomes one.
  const Case cases[] = {
      {"/home/sysop/fido", "\\home\\sysop\\fido"},
      {"/", "\\"},
      {"//tmp//x/", "\\tmp\\x"},
      {"/srv/Caf\xC3\xA9", "\\srv\\Caf\x82"},          // é has a code page 437 form
      {"/srv/\xE6\x97\xA5\xE6\x9C\xAC", "\\srv\\??"},  // CJK has none
      {"/srv/bad\xFF", "\\srv\\bad?"},                 // not UTF-8 at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostPath);
    EXPECT_EQ(RenderHostDirectory(c.hostPath), c.rendered);
  }
}

}  // namespace
}  // namespace updater
