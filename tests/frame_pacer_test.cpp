/*
 * Runs a FramePacer against a clock set by hand and a draw function that counts its calls, so that
 * no test waits for real time. A table gives each case its steps; Play sets the clock and turns a
 * step into calls on the pacer or a change of the display, and the running count of draws is
 * checked after each step. The second test looks at which screen was drawn instead of how often.
 */
#include "frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console.h"

namespace updater {
namespace {

enum class Act {
  kChange,        // a present that is not urgent
  kUrgentChange,  // a present before a wait for a key or a bell
  kWait,          // the host is about to wait: the owed frame goes out
  kLost,          // the display lost its picture
  kShrink,        // from here on the display cannot show the screen
  kGrow,          // and from here it can again
};

struct Step {
  Act act;
  int times;
  std::int64_t atMs;
  // A running total since the start of the case, so a step that draws nothing repeats the number
  // before it.
  int drawsAfter;  // calls of the draw function so far
};

// The pacer with a clock and a display of the test's.
struct Rig {
  std::int64_t now = 0;
  bool fits = true;
  int draws = 0;
  // Kept as an address: two default screens look alike, and their addresses still tell them apart.
  const ScreenState* drawn = nullptr;
  // Both lambdas hold `this`, so a Rig has to stay where it was built; the pacer of a copy would
  // count into the old one.
  FramePacer pacer{[this](const ScreenState& screen) {
                     // Counted before the answer is given, so a refused frame counts too: with
                     // `fits` false, an urgent change and a wait make 2 draws.
                     ++draws;
                     drawn = &screen;
                     return fits;
                   },
                   [this] { return now; }};
};

void Play(Rig& rig, const ScreenState& screen, const Step& step) {
  // Set once for the step, so all its repeats happen at the same millisecond.
  rig.now = step.atMs;
  for (int i = 0; i < step.times; ++i) {
    switch (step.act) {
      case Act::kChange:
        rig.pacer.Present(screen, Urgency::kWhenDue);
        break;
      case Act::kUrgentChange:
        rig.pacer.Present(screen, Urgency::kNow);
        break;
      case Act::kWait:
        rig.pacer.DrawOwed();
        break;
      case Act::kLost:
        rig.pacer.Owe();
        break;
      case Act::kShrink:
        rig.fits = false;
        break;
      case Act::kGrow:
        rig.fits = true;
        break;
    }
  }
}

TEST(FramePacer, DrawsUrgentChangesAtOnceAndTheRestAtMostOnceAFrame) {
  // Taken from the class so that the steps sit right at its limits: with a draw at 1000, changes
  // at 1000 + kFrame - 1 leave the count at 1 and those at 1000 + kFrame make it 2.
  constexpr int kEvery = FramePacer::kPresentsPerClockRead;
  constexpr std::int64_t kFrame = FramePacer::kFrameIntervalMs;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"an urgent change is drawn whatever the clock says",
       {{Act::kUrgentChange, 1, 1000, 1}, {Act::kUrgentChange, 1, 1000, 2}}},
      {"other changes look at the clock on every sixteenth only",
       {{Act::kChange, kEvery - 1, 1000, 0}, {Act::kChange, 1, 1000, 1}}},
      {"and are drawn only a frame after the last one",
       {{Act::kUrgentChange, 1, 1000, 1},
        {Act::kChange, kEvery, 1000 + kFrame - 1, 1},
        {Act::kChange, kEvery, 1000 + kFrame, 2}}},
      {"a change not drawn is owed until the next wait, once",
       {{Act::kChange, 3, 1000, 0}, {Act::kWait, 1, 1000, 1}, {Act::kWait, 1, 1000, 1}}},
      {"after a wait the first change looks at the clock",
       {{Act::kUrgentChange, 1, 1000, 1},
        {Act::kWait, 1, 1000 + kFrame, 1},
        {Act::kChange, 1, 1000 + kFrame, 2}}},
      {"without one it waits for the sixteenth",
       {{Act::kUrgentChange, 1, 1000, 1}, {Act::kChange, 1, 1000 + kFrame, 1}}},
      {"a frame the display cannot show stays owed until it can",
       {{Act::kShrink, 1, 1000, 0},
        {Act::kUrgentChange, 1, 1000, 1},
        {Act::kWait, 1, 1000, 2},
        {Act::kGrow, 1, 1000, 2},
        {Act::kWait, 1, 1000, 3},
        {Act::kWait, 1, 1000, 3}}},
      {"and is not the clock's frame",
       {{Act::kShrink, 1, 1000, 0},
        {Act::kUrgentChange, 1, 1000, 1},
        {Act::kGrow, 1, 1000, 1},
        {Act::kChange, kEvery, 1000 + 1, 2}}},
      {"a display that lost its picture is owed the latest screen",
       {{Act::kUrgentChange, 1, 1000, 1},
        {Act::kWait, 1, 1000, 1},
        {Act::kLost, 1, 1000, 1},
        {Act::kWait, 1, 1000, 2}}},
      {"before any change there is nothing to owe",
       {{Act::kLost, 1, 1000, 0}, {Act::kWait, 1, 1000, 0}}},
  };
  const ScreenState screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Play(rig, screen, c.steps[i]);
      EXPECT_EQ(rig.draws, c.steps[i].drawsAfter) << "after step " << i;
    }
  }
}

TEST(FramePacer, AnOwedFrameIsOfTheLatestScreen) {
  Rig rig;
  rig.now = 1000;
  const ScreenState first;
  const ScreenState second;
  // Two changes are too few to reach a clock read, so both stay owed and DrawOwed makes the single
  // draw.
  rig.pacer.Present(first, Urgency::kWhenDue);
  rig.pacer.Present(second, Urgency::kWhenDue);
  rig.pacer.DrawOwed();
  EXPECT_EQ(rig.draws, 1);
  EXPECT_EQ(rig.drawn, &second);
}

}  // namespace
}  // namespace updater
