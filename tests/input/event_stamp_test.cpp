// An event's stamp is taken only where it can be true: not ahead of now,
// and no older than a tap can be late while the machine runs (the time it
// did not run left out); any other stamp counts as made when read. On a
// machine whose stamps come from another clock, ordinary moves cost no
// warp and no warp's echo is forgotten.
#include <gtest/gtest.h>

#include "input/event_stamp.hpp"
#include "input/route_harness.hpp"
#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;
using testing::local_screen;
using testing::move_to;
using testing::peer_addr;
using testing::RouteHarness;
using testing::screen;

TEST(EventStamp, AStampIsTakenOnlyWhereItCanBeTrue) {
  const Clock::Instant now{10h};
  // The machine did not run for a minute, up to 100 ms ago.
  const StallWatch::Stall stall{now - 1min - 100ms, now - 100ms};
  struct Case {
    const char* name;
    std::optional<Clock::Instant> stamp;
    std::optional<StallWatch::Stall> stall;
    JudgedStamp judged;
  };
  const Case cases[] = {
      {"now", now, std::nullopt, {now, StampKind::Taken}},
      {"slightly late", now - 300ms, std::nullopt, {now - 300ms, StampKind::Taken}},
      {"as late as the bound", now - kMaxTapLateness, std::nullopt, {now - kMaxTapLateness, StampKind::Taken}},
      {"later than the bound", now - kMaxTapLateness - 1ms, std::nullopt, {now, StampKind::TooOld}},
      {"hours behind", now - 3h, std::nullopt, {now, StampKind::TooOld}},
      {"hours behind, with a stall since", now - 3h, stall, {now, StampKind::TooOld}},
      {"ahead of now", now + 10s, std::nullopt, {now, StampKind::Ahead}},
      {"a hair ahead", now + 1ns, std::nullopt, {now, StampKind::Ahead}},
      {"made just before a stall, read as it ended", now - 1min - 400ms, stall,
       {now - 1min - 400ms, StampKind::Taken}},
      {"as late as the bound, the stall left out", now - 1min - kMaxTapLateness, stall,
       {now - 1min - kMaxTapLateness, StampKind::Taken}},
      {"later than that", now - 1min - 1ms - kMaxTapLateness, stall, {now, StampKind::TooOld}},
      {"made during it (the system ran, the process did not)", now - 30s, stall, {now - 30s, StampKind::Taken}},
      {"made before a stall that ended long ago", now - 1min - 400ms,
       StallWatch::Stall{now - 1min - 300ms, now - 1min + 100ms}, {now, StampKind::TooOld}},
      {"none", std::nullopt, std::nullopt, {now, StampKind::Missing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_stamp(c.stamp, now, c.stall), c.judged);
  }
}

// With the core's clock and stall watch: a stall the watch saw leaves its
// time out; each kind of stamp it does not take is said once.
TEST(EventStamp, TheCoresJudgeSeesItsStallsAndSaysOnceWhatItDoesNotTake) {
  testing::LogCapture logs;
  ManualClock clock;
  clock.advance(10h);
  auto stall = std::make_shared<StallWatch>(clock);
  EventStamps stamps(clock, stall);
  const auto before_the_stall = clock.now();
  clock.advance(1min);
  stall->note_running();  // the tick, as the machine runs again
  clock.advance(100ms);
  EXPECT_EQ(stamps.made(before_the_stall), before_the_stall);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(stamps.made(clock.now() - 3h), clock.now());
    EXPECT_EQ(stamps.made(clock.now() + 10s), clock.now());
  }
  EXPECT_EQ(logs.count("older than a tap can be late"), 1u);
  EXPECT_EQ(logs.count("ahead of now"), 1u);
}

const ScreenNodeId kRight = ScreenNodeId::peer(peer_addr(2));

// A machine whose stamps come from a clock three hours behind this core's:
// its user pushes onto B, right of A, and back home, then moves on A. The
// warps' echoes are known for theirs, and the moves after the return, made
// after it whatever their stamps say, cost no warp and stand where the
// system put them.
TEST(EventStamp, MovesStampedHoursBehindAfterAReturnHomeCostNoWarp) {
  RouteHarness h({local_screen(), screen(kRight, "dev-b", 1920, 0, 1920, 1080)});
  h.clock.advance(10h);
  auto fed = [&](double x, double y, double dx) {
    CapturedEvent e = move_to(x, y);
    e.made_at = h.clock.now() - 3h;
    return h.feed(e, PointerMotion{true, dx, 0, dx, 0});
  };
  fed(1000, 500, 0);
  EXPECT_FALSE(fed(1915, 500, 915));
  EXPECT_TRUE(fed(960, 540, 0)) << "the parking warp's echo";
  EXPECT_FALSE(fed(940, 540, -2000));
  EXPECT_FALSE(h.cursor_hidden()) << "home";
  EXPECT_TRUE(fed(1903, 500, 0)) << "the return's echo";
  const std::size_t warps = h.pointer->warps.size();
  for (int k = 1; k <= 10; ++k) {
    h.clock.advance(10ms);
    EXPECT_TRUE(fed(1903 - 10 * k, 500, -10));
    EXPECT_EQ(h.with_state([](InputRouteState& s) { return *s.last_local_pos; }), (Point{1903.0 - 10 * k, 500}));
  }
  EXPECT_FALSE(h.wait.end) << "nothing to put back";
  EXPECT_EQ(h.pointer->warps.size(), warps);
  EXPECT_EQ(h.items(), (std::vector<std::string>{"* InputFocus device=dev-b source=dev-local x=16 y=500",
                                                 "10.0.0.2:19877 MouseMove dx=16 dy=500",
                                                 "* InputFocus device=dev-local source=dev-local x=1903 y=500"}));
}

// A's tap reads 300 ms late: the move that brings the pointer home from B
// is read after the next one, made before that return, which comes stamped
// ten seconds ahead. The return's echo is still expected, and taken for
// what it is when it comes.
TEST(EventStamp, AMoveStampedAheadLeavesTheExpectedEchoExpected) {
  RouteHarness h({local_screen(), screen(kRight, "dev-b", 1920, 0, 1920, 1080)});
  h.move(1000, 500, 0, 0);
  h.move(1915, 500, 915, 0);
  h.clock.advance(1s);
  auto fed = [&](double x, double y, double dx, Clock::Instant made) {
    CapturedEvent e = move_to(x, y);
    e.made_at = made;
    return h.feed(e, PointerMotion{true, dx, 0, dx, 0});
  };
  EXPECT_FALSE(fed(940, 540, -2000, h.clock.now() - 300ms)) << "home";
  ASSERT_EQ(h.ctx.echo->pointer_echo_count(), 1u) << "the return's";
  EXPECT_TRUE(fed(930, 540, -10, h.clock.now() + 10s));
  EXPECT_EQ(h.ctx.echo->pointer_echo_count(), 1u);
  h.items();
  EXPECT_TRUE(fed(1903, 500, 0, h.clock.now())) << "the return's echo";
  EXPECT_EQ(h.ctx.echo->pointer_echo_count(), 0u);
  EXPECT_EQ(h.items(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pondrel::input
