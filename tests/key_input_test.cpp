// The terminal host's input loop over a scripted terminal: bytes that arrive at given
// times, a clock that moves only when the loop waits or the caller is busy.
#include "key_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {
namespace {

using Millis = KeyDecoder::Millis;

constexpr KeyCode kEsc = 27;
constexpr KeyCode kEnter = 13;
constexpr KeyCode kUp = -72;
constexpr KeyCode kLeft = -75;

struct Arrival {
  Millis at;
  std::string bytes;
};

class ScriptedTerminal : public ByteSource {
 public:
  explicit ScriptedTerminal(std::vector<Arrival> arrivals, std::vector<Millis> wakes = {})
      : arrivals_(std::move(arrivals)), wakes_(std::move(wakes)) {}

  std::optional<Ready> Wait(int timeoutMs) override {
    waits.push_back(timeoutMs);
    if (!HasArrived() && !WakeDue()) {
      std::optional<Millis> next;
      if (next_ < arrivals_.size()) next = arrivals_[next_].at;
      if (nextWake_ < wakes_.size())
        next = std::min(next.value_or(wakes_[nextWake_]), wakes_[nextWake_]);
      if (!next && timeoutMs < 0) throw TerminalLost();  // would wait for ever
      if (!next || (timeoutMs >= 0 && *next > now_ + timeoutMs)) {
        now_ += timeoutMs;
        return Ready{};
      }
      now_ = std::max(now_, *next);
    }
    const bool wake = WakeDue();
    if (wake) ++nextWake_;
    return Ready{HasArrived(), wake};
  }

  // Everything that has arrived by now, as one read.
  std::size_t Read(char* buffer, std::size_t size) override {
    EXPECT_TRUE(HasArrived()) << "a real read would block here at " << now_ << " ms";
    std::string bytes;
    while (HasArrived()) bytes += arrivals_[next_++].bytes;
    const std::size_t count = std::min(size, bytes.size());
    std::memcpy(buffer, bytes.data(), count);
    return count;
  }

  Millis Now() override { return now_; }

  // The caller works for a while without looking at the keys.
  void Busy(Millis ms) { now_ += ms; }

  std::vector<int> waits;  // every wait's timeout, in order

 private:
  bool HasArrived() const { return next_ < arrivals_.size() && arrivals_[next_].at <= now_; }
  bool WakeDue() const { return nextWake_ < wakes_.size() && wakes_[nextWake_] <= now_; }

  std::vector<Arrival> arrivals_;
  std::size_t next_ = 0;
  std::vector<Millis> wakes_;  // when a signal handler writes to the wake pipe
  std::size_t nextWake_ = 0;
  Millis now_ = 0;
};

// A key and the time it came out of the loop.
struct Delivered {
  KeyCode key;
  Millis at;
  friend bool operator==(const Delivered&, const Delivered&) = default;
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << d.key << " at " << d.at << " ms";
}

// Waits for keys until the script runs out.
std::vector<Delivered> WaitForAll(ScriptedTerminal& terminal, KeyInput& input) {
  std::vector<Delivered> keys;
  try {
    while (const std::optional<KeyPress> key = input.Next(KeyWait::kBlock)) {
      keys.push_back({ToKeyCode(*key), terminal.Now()});
    }
  } catch (const TerminalLost&) {
  }
  return keys;
}

TEST(KeyInput, ALoneEscComesOut25MsAfterItWasRead) {
  ScriptedTerminal terminal({{100, "\x1b"}});
  KeyInput input(terminal, {});
  EXPECT_EQ(WaitForAll(terminal, input), (std::vector<Delivered>{{kEsc, 125}}));
  // One wait for the Esc, one for the rest of its 25 ms, none that spins.
  EXPECT_LE(terminal.waits.size(), 4u);
  EXPECT_NE(std::find(terminal.waits.begin(), terminal.waits.end(), 25), terminal.waits.end());
}

TEST(KeyInput, ASequenceSplitAcrossReadsIsOneKeyWithinTheWait) {
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::vector<Delivered> keys;
  };
  const Case cases[] = {
      {"24 ms apart", {{0, "\x1b"}, {24, "[A"}}, {{kUp, 24}}},
      {"26 ms apart", {{0, "\x1b"}, {26, "[A"}}, {{kEsc, 25}, {'[', 26}, {'A', 26}}},
      {"in three reads", {{0, "\x1b"}, {20, "["}, {40, "A"}}, {{kUp, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal terminal(c.arrivals);
    KeyInput input(terminal, {});
    EXPECT_EQ(WaitForAll(terminal, input), c.keys);
  }
}

TEST(KeyInput, BytesWaitingWhenTheCallerComesBackFinishTheHeldEsc) {
  // The Esc is read, the caller goes off to work; the rest of the sequence arrives in
  // time but is read only when the Esc wait has long run out.
  ScriptedTerminal terminal({{0, "\x1b"}, {5, "[A"}, {200, "x"}});
  KeyInput input(terminal, {});
  EXPECT_EQ(input.Next(KeyWait::kPoll), std::nullopt);
  terminal.Busy(100);
  EXPECT_EQ(WaitForAll(terminal, input), (std::vector<Delivered>{{kUp, 100}, {'x', 200}}));
}

TEST(KeyInput, WithoutWaitingNothingBlocks) {
  ScriptedTerminal terminal({{0, "a\x1b"}, {500, "b"}});
  KeyInput input(terminal, {});
  EXPECT_EQ(input.Next(KeyWait::kPoll), KeyPress::Character('a'));
  EXPECT_EQ(input.Next(KeyWait::kPoll), std::nullopt);
  terminal.Busy(30);
  EXPECT_EQ(input.Next(KeyWait::kPoll), KeyPress::Character(kEsc));
  EXPECT_EQ(input.Next(KeyWait::kPoll), std::nullopt);
  for (const int timeout : terminal.waits) EXPECT_EQ(timeout, 0);
}

TEST(KeyInput, KeysWorkAgainAfterAPasteThatNeverEnded) {
  ScriptedTerminal terminal({{0, "\x1b[200~ab"}, {1500, "\r\x1b[D"}});
  KeyInput input(terminal, {});
  EXPECT_EQ(WaitForAll(terminal, input),
            (std::vector<Delivered>{{'a', 0}, {'b', 0}, {kEnter, 1500}, {kLeft, 1500}}));
}

TEST(KeyInput, KeysTypedWhileTheScreenIsHiddenAreDropped) {
  ScriptedTerminal terminal({{0, "a"}, {10, "b"}, {30, "c"}});
  KeyInput input(terminal, {});
  terminal.Busy(5);
  input.SetScreenSeen(false);  // "a" came while the screen could be seen
  terminal.Busy(20);
  EXPECT_EQ(input.Next(KeyWait::kPoll), std::nullopt) << "nothing answers a hidden screen";
  input.SetScreenSeen(true);  // "b" came while it was hidden
  EXPECT_EQ(WaitForAll(terminal, input), (std::vector<Delivered>{{'a', 25}, {'c', 30}}));
}

TEST(KeyInput, AWakeThatShowsTheScreenAgainLeavesNoReadThatWouldBlock) {
  // A resize and a key at the same moment: the resize shows the screen and reads the
  // key typed while it was hidden; nothing is left for the loop to read.
  ScriptedTerminal terminal({{20, "a"}, {30, "b"}}, {20});
  KeyInput* seen = nullptr;
  KeyInput input(terminal, {[&seen] { seen->SetScreenSeen(true); }, nullptr});
  seen = &input;
  input.SetScreenSeen(false);
  EXPECT_EQ(WaitForAll(terminal, input), (std::vector<Delivered>{{'b', 30}}));
}

TEST(KeyInput, EveryKeyIsAdjustedAsItIsRead) {
  ScriptedTerminal terminal({{0, "\x1b[Dx"}});
  KeyInput input(terminal, {nullptr, [](KeyPress key) {
                              return key.extended ? KeyPress::Extended(scan::kCtrlLeft) : key;
                            }});
  EXPECT_EQ(WaitForAll(terminal, input), (std::vector<Delivered>{{-scan::kCtrlLeft, 0}, {'x', 0}}));
}

// The start-up requests: the wait ends with the device attributes answer, or after the
// timeout for a terminal that never answers; keys typed meanwhile are kept.
TEST(KeyInput, TheWaitForTheTerminalsAnswerEndsWithItOrItsTimeout) {
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    bool answered;
    Millis endsAt;
    std::optional<int> cursorStyle;
    std::vector<Delivered> keys;  // what Next gives afterwards
  };
  const Case cases[] = {
      {"both answers in one read", {{30, "\x1bP1$r2 q\x1b\\\x1b[?1;2c"}}, true, 30, 2, {}},
      {"the answers split, keys typed before and between",
       {{5, "a"}, {20, "\x1bP1$r4"}, {30, " q\x1b\\b\x1b[?6"}, {40, "2;22c"}, {60, "c"}},
       true,
       40,
       4,
       {{'a', 40}, {'b', 40}, {'c', 60}}},
      {"no cursor style, only the attributes", {{10, "\x1b[?1;2c"}}, true, 10, std::nullopt, {}},
      {"no answer at all", {{500, "x"}}, false, 150, std::nullopt, {{'x', 500}}},
      {"the cursor answer late, after the timeout",
       {{200, "\x1bP1$r1 q\x1b\\"}, {300, "\x1b[?1;2cy"}},
       false,
       150,
       1,
       {{'y', 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal terminal(c.arrivals);
    KeyInput input(terminal, {});
    EXPECT_EQ(input.AwaitDeviceAttributes(150), c.answered);
    EXPECT_EQ(terminal.Now(), c.endsAt);
    EXPECT_EQ(WaitForAll(terminal, input), c.keys);
    EXPECT_EQ(input.replies().cursorStyle, c.cursorStyle);
  }
}

TEST(KeyInput, ClearingForgetsTheKeysButNotTheTerminalsOwnStrings) {
  ScriptedTerminal terminal({{0, "a\x1b[1;"}, {10, "5D\x1b\tb"}});
  KeyInput input(terminal, {});
  ASSERT_TRUE(input.AddKeyString("\x1b\t", KeyPress::Extended(scan::kShiftTab)));
  EXPECT_EQ(input.Next(KeyWait::kPoll), KeyPress::Character('a'));
  input.Clear();
  EXPECT_EQ(WaitForAll(terminal, input),
            (std::vector<Delivered>{{'5', 10}, {'D', 10}, {-scan::kShiftTab, 10}, {'b', 10}}));
}

}  // namespace
}  // namespace updater
