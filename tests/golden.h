#pragma once
// Whole-screen golden files: the screen's dump compared with a file kept in
// tests/golden/. With UPDATE_GOLDEN=1 in the environment the file is (re)written instead.
// A relative path names a file in tests/golden/; an absolute one is taken as it is.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "screen_dump.h"

namespace updater {

#ifdef UPDATER_SOURCE_DIR
inline std::string GoldenPath(std::string_view name) {
  return std::string(UPDATER_SOURCE_DIR) + "/tests/golden/" + std::string(name);
}
#endif

inline ::testing::AssertionResult MatchesGolden(const ScreenState& screen,
                                                const std::string& golden) {
#ifdef UPDATER_SOURCE_DIR
  const std::string goldenPath =
      std::filesystem::path(golden).is_relative() ? GoldenPath(golden) : golden;
#else
  const std::string& goldenPath = golden;
#endif
  const std::string actual = DumpScreen(screen);
  const char* update = std::getenv("UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path(), error);
    std::ofstream out(goldenPath, std::ios::binary | std::ios::trunc);
    out << actual;
    out.close();
    if (!out) return ::testing::AssertionFailure() << "could not write golden file " << goldenPath;
    return ::testing::AssertionSuccess() << "wrote golden file " << goldenPath;
  }
  std::ifstream in(goldenPath, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << "golden file " << goldenPath
           << " is missing (run with UPDATE_GOLDEN=1 to create it); actual screen:\n"
           << actual;
  }
  std::ostringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  // Point at the first line that differs; both whole dumps follow.
  std::istringstream expectedLines(expected.str());
  std::istringstream actualLines(actual);
  std::string expectedLine;
  std::string actualLine;
  int line = 1;
  while (true) {
    const bool moreExpected = static_cast<bool>(std::getline(expectedLines, expectedLine));
    const bool moreActual = static_cast<bool>(std::getline(actualLines, actualLine));
    if (!moreExpected || !moreActual || expectedLine != actualLine) break;
    ++line;
  }
  return ::testing::AssertionFailure() << "screen differs from golden file " << goldenPath
                                       << " first at line " << line << "\nexpected:\n"
                                       << expected.str() << "actual:\n"
                                       << actual;
}

}  // namespace updater
