#include "emergency_cleanup.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace updater {
namespace {

std::string ran;

template <char kName>
void Mark() noexcept {
  ran += kName;
}

// The registry lives as long as the process, so this one test fills it once.
TEST(EmergencyCleanup, EachCleanupRunsOnceEveryTimeInTheOrderAdded) {
  RunEmergencyCleanups();
  EXPECT_EQ(ran, "") << "nothing added yet";

  EXPECT_TRUE(AddEmergencyCleanup(Mark<'a'>));
  EXPECT_TRUE(AddEmergencyCleanup(Mark<'b'>));
  EXPECT_TRUE(AddEmergencyCleanup(Mark<'a'>));  // already there
  RunEmergencyCleanups();
  EXPECT_EQ(ran, "ab");
  RunEmergencyCleanups();
  EXPECT_EQ(ran, "abab");

  // Once full, more are refused, and those added before still run.
  ran.clear();
  const EmergencyCleanup more[] = {Mark<'c'>, Mark<'d'>, Mark<'e'>, Mark<'f'>, Mark<'g'>,
                                   Mark<'h'>, Mark<'i'>, Mark<'j'>, Mark<'k'>, Mark<'l'>,
                                   Mark<'m'>, Mark<'n'>, Mark<'o'>, Mark<'p'>, Mark<'q'>};
  std::string accepted = "ab";
  std::size_t added = 0;
  while (added < std::size(more) && AddEmergencyCleanup(more[added])) {
    accepted += static_cast<char>('c' + added++);
  }
  ASSERT_GT(added, 0u);
  ASSERT_LT(added, std::size(more)) << "no limit reached";
  EXPECT_TRUE(AddEmergencyCleanup(more[added - 1]));  // a full registry still knows its own
  RunEmergencyCleanups();
  EXPECT_EQ(ran, accepted);
}

}  // namespace
}  // namespace updater
