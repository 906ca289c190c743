// The stall watch: work that notes it runs ten times a second sees no
// stall; a gap past the bound is a stall, seen once by whoever notes or
// looks first, and input waited through it when its bytes may have been
// waiting since before it ended, and not when they came after.
#include <gtest/gtest.h>

#include <vector>

#include "common/stall_watch.hpp"
#include "support/log_capture.hpp"

namespace pondrel {
namespace {

using namespace std::chrono_literals;

TEST(StallWatch, InputWaitedWhenItsBytesMayHaveWaitedThroughAStall) {
  struct Step {
    std::chrono::milliseconds advance;
    bool note;  // the tick notes that it runs, after the clock moved
  };
  struct Case {
    const char* name;
    std::vector<Step> before;            // up to the read that brings the input
    std::chrono::milliseconds read_age;  // how long before the last step its bytes may have waited since
    bool waited;
    std::size_t stalls_logged;
  };
  const Case cases[] = {
      {"notes ten times a second: nothing waits", {{100ms, true}, {100ms, true}, {100ms, false}}, 250ms, false, 0},
      {"a gap just inside the bound is no stall", {{2000ms, true}, {10ms, false}}, 2010ms, false, 0},
      {"read across a stall, seen by the tick", {{3000ms, true}, {5ms, false}}, 3005ms, true, 1},
      {"... seen by whoever looks first", {{20000ms, false}}, 20000ms, true, 1},
      {"read begun once the stall was seen: typed after it", {{3000ms, true}, {400ms, true}}, 300ms, false, 1},
      {"... though the tick has not run since", {{3000ms, true}, {1000ms, false}}, 900ms, false, 1},
      {"waiting in a queue through a second stall", {{2500ms, true}, {500ms, true}, {2500ms, true}}, 1000ms, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs("info");
    ManualClock clock;
    StallWatch watch(clock);
    for (const auto& s : c.before) {
      clock.advance(s.advance);
      if (s.note) watch.note_running();
    }
    EXPECT_EQ(watch.waited(clock.now() - c.read_age), c.waited);
    EXPECT_EQ(logs.count("[input:stall] this machine did not run for"), c.stalls_logged) << logs.text();
  }
}

TEST(StallWatch, TheLineSaysHowLongTheMachineDidNotRun) {
  testing::LogCapture logs("info");
  ManualClock clock;
  StallWatch watch(clock);
  clock.advance(20350ms);
  EXPECT_TRUE(watch.waited(clock.now() - 1ms));
  EXPECT_FALSE(watch.waited(clock.now()));
  EXPECT_TRUE(logs.contains(
      "[input:stall] this machine did not run for 20350 ms; input that waited meanwhile is not posted"))
      << logs.text();
}

}  // namespace
}  // namespace pondrel
