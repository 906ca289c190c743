// The stall watch: a thread that notes it runs every half second sees no
// stall; a gap past the bound is a stall, seen once by whoever looks first,
// and input counts as having waited until a settling time after that.
#include <gtest/gtest.h>

#include <vector>

#include "input/stall_watch.hpp"
#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;

// One step of a run: the clock moves, then the watching thread notes that it
// runs, or another thread looks whether input waited.
struct WatchStep {
  std::chrono::milliseconds advance;
  enum { Note, Look } what;
  bool waited;  // what a look answers just after the step (a note: a look then)
};

struct StallCase {
  const char* name;
  std::vector<WatchStep> steps;
  std::size_t stalls_logged;
};

TEST(StallWatch, AGapPastTheBoundMakesInputWaitUntilItSettles) {
  constexpr auto kNote = WatchStep::Note;
  constexpr auto kLook = WatchStep::Look;
  const StallCase cases[] = {
      {"notes every half second: nothing waits",
       {{500ms, kNote, false}, {500ms, kNote, false}, {500ms, kLook, false}, {400ms, kNote, false}},
       0},
      {"a gap just inside the bound is no stall", {{2000ms, kNote, false}, {10ms, kLook, false}}, 0},
      {"the thread notes first after a stall",
       {{3000ms, kNote, true}, {500ms, kLook, true}, {400ms, kNote, true}, {150ms, kLook, false}},
       1},
      {"another thread looks first: it waited while the thread has not run, and a second after",
       {{20000ms, kLook, true},
        {1500ms, kLook, true},  // the thread still has not run
        {0ms, kNote, true},     // the same stall: seen once
        {999ms, kLook, true},
        {2ms, kLook, false}},
       1},
      {"two stalls one after the other are two",
       {{2500ms, kNote, true}, {500ms, kNote, true}, {2500ms, kNote, true}, {1001ms, kLook, false}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs("info");
    ManualClock clock;
    StallWatch watch(clock);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const WatchStep& s = c.steps[i];
      clock.advance(s.advance);
      if (s.what == WatchStep::Note) watch.note_running();
      EXPECT_EQ(watch.input_waited(), s.waited) << "step " << i;
    }
    EXPECT_EQ(logs.count("[input:stall] this machine did not run for"), c.stalls_logged) << logs.text();
  }
}

TEST(StallWatch, TheLineSaysHowLongTheMachineDidNotRun) {
  testing::LogCapture logs("info");
  ManualClock clock;
  StallWatch watch(clock);
  clock.advance(20350ms);
  EXPECT_TRUE(watch.input_waited());
  EXPECT_TRUE(logs.contains(
      "[input:stall] this machine did not run for 20350 ms; input that waited meanwhile is not posted"))
      << logs.text();
}

}  // namespace
}  // namespace pondrel::input
