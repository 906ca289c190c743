// Scenario tables for the routing step: a layout and a sequence of captured
// events, and for each event whether it passed locally, the items emitted,
// the warp and the cursor state.
#include <gtest/gtest.h>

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

struct Step {
  const char* what;
  CapturedEvent event;
  PointerMotion motion;
  bool pass;
  std::vector<std::string> items;
  std::optional<Point> warp;
  bool hidden;
  std::chrono::milliseconds advance = 0ms;  // before the event
  // How long before it is read the system made it; unstamped when none.
  std::optional<std::chrono::milliseconds> made_ago = std::nullopt;
};

Step mv(const char* what, double x, double y, double dx, double dy, bool pass, std::vector<std::string> items,
        std::optional<Point> warp, bool hidden, std::chrono::milliseconds advance = 0ms) {
  return {what, move_to(x, y), {true, dx, dy}, pass, std::move(items), warp, hidden, advance};
}

// A move on a machine whose tap runs late: made `ago` before it is read,
// and the system moved the pointer by (moved_dx, moved_dy) for it, which is
// also its motion (a multiplier of 1).
Step late(const char* what, std::chrono::milliseconds ago, double x, double y, double moved_dx, double moved_dy,
          bool pass, std::vector<std::string> items, std::optional<Point> warp, bool hidden,
          std::chrono::milliseconds advance = 0ms) {
  Step s = mv(what, x, y, moved_dx, moved_dy, pass, std::move(items), warp, hidden, advance);
  s.motion.moved_dx = moved_dx;
  s.motion.moved_dy = moved_dy;
  s.made_ago = ago;
  return s;
}

void run(RouteHarness& h, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    h.clock.advance(s.advance);
    std::size_t warps_before = h.pointer->warps.size();
    CapturedEvent event = s.event;
    if (s.made_ago) event.made_at = h.clock.now() - *s.made_ago;
    EXPECT_EQ(h.feed(event, s.motion), s.pass);
    EXPECT_EQ(h.items(), s.items);
    std::optional<Point> warp;
    if (h.pointer->warps.size() > warps_before) warp = h.pointer->warps.back();
    EXPECT_EQ(h.pointer->warps.size(), warps_before + (s.warp ? 1 : 0));
    EXPECT_EQ(warp, s.warp);
    EXPECT_EQ(h.cursor_hidden(), s.hidden);
  }
}

const ScreenNodeId kPeerB = ScreenNodeId::peer(peer_addr(2));

TEST(RouteScenario, EdgePushIntoANeighbourAndBack) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  Point centre{960, 540};
  run(h, {
             mv("first move only records the position", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("reaching the right edge crosses", 1915, 500, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=500", "10.0.0.2:19877 MouseMove dx=16 dy=500"},
                centre, true),
             mv("the parking warp's echo passes untouched", 960, 540, 0, 0, true, {}, std::nullopt, true),
             mv("motion moves the remote pointer; absolute position sent", 970, 545, 10, 5, false,
                {"10.0.0.2:19877 MouseMove dx=26 dy=505"}, centre, true),
             mv("leaving the peer's left edge comes home", 860, 540, -100, 0, false,
                {"* InputFocus device=dev-local source=dev-local x=1903 y=505"}, Point{1903, 505}, false),
             mv("the return warp's echo", 1903, 505, 0, 0, true, {}, std::nullopt, false),
             mv("local again", 1800, 505, -103, 0, true, {}, std::nullopt, false),
         });
  EXPECT_EQ(h.pointer->hides, (std::vector<bool>{true, false}));
}

TEST(RouteScenario, PressedAgainstTheEdgeWithoutMovingCrosses) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  run(h, {
             mv("at the edge", 1919, 300, 0, 0, true, {}, std::nullopt, false),
             mv("pushing: the location stays, only the device moves", 1919, 310, 5, 10, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=310", "10.0.0.2:19877 MouseMove dx=16 dy=310"},
                Point{960, 540}, true),
         });
}

TEST(RouteScenario, NoEnabledOnlineNeighbourKeepsThePointerLocal) {
  testing::LogCapture logs;
  ScreenNodeId c = ScreenNodeId::peer(peer_addr(3));
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080, 1000, /*online=*/false),
                  screen(c, "dev-c", 1920, 0, 1920, 1080, 1000, true, /*enabled=*/false)});
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("push", 1915, 500, 915, 0, true, {}, std::nullopt, false),
             mv("push again within 750 ms", 1916, 500, 1, 0, true, {}, std::nullopt, false),
             mv("push after 750 ms", 1917, 500, 1, 0, true, {}, std::nullopt, false, 750ms),
         });
  EXPECT_EQ(logs.count("[switch:edge] local edge=right local=("), 2u) << logs.text();
  EXPECT_TRUE(logs.contains("[switch:edge] local edge=right local=(1915.0,500.0) axis=500.0 no_enabled_online_target"));
}

TEST(RouteScenario, AHeldKeyBlocksTheSwitchUntilReleased) {
  testing::LogCapture logs;
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             {"A held locally", testing::key(CaptureKind::KeyDown, KeyName::KeyA), {}, true, {}, std::nullopt, false},
             mv("push is blocked", 1915, 500, 915, 0, true, {}, std::nullopt, false),
             {"A released", testing::key(CaptureKind::KeyUp, KeyName::KeyA), {}, true, {}, std::nullopt, false},
             mv("push crosses", 1916, 500, 1, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=500", "10.0.0.2:19877 MouseMove dx=16 dy=500"},
                Point{960, 540}, true),
         });
  EXPECT_TRUE(logs.contains("[switch:block] local edge=right local=(1915.0,500.0) reason=held_input"));
}

TEST(RouteScenario, ATargetTwiceAsWideMovesTwoUnitsPerLocalUnit) {
  // 1920x1080 pixels at half scale: 3840x2160 in the layout.
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080, 500)});
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("cross", 1915, 500, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=8 y=250", "10.0.0.2:19877 MouseMove dx=8 dy=250"},
                Point{960, 540}, true),
             mv("10 local units are 20 layout units", 970, 540, 10, 0, false, {"10.0.0.2:19877 MouseMove dx=18 dy=250"},
                Point{960, 540}, true),
             mv("0.4 after scaling is no move", 960.2, 540, 0.2, 0, false, {}, std::nullopt, true, 100ms),
             mv("overshoot without a neighbour is clamped to the last column", 1900, 540, 5000, 0, false,
                {"10.0.0.2:19877 MouseMove dx=1919 dy=250"}, Point{960, 540}, true),
         });
}

TEST(RouteScenario, EchoWindowOfTheParkingWarp) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("cross", 1915, 500, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=500", "10.0.0.2:19877 MouseMove dx=16 dy=500"},
                Point{960, 540}, true),
             mv("within 1.0 of the warp point, within 80 ms: its echo", 960.8, 539.2, 0, 0, true, {}, std::nullopt,
                true, 79ms),
             mv("the same again: no echo left, routed", 960.8, 539.2, 3, 0, false,
                {"10.0.0.2:19877 MouseMove dx=19 dy=500"}, Point{960, 540}, true),
             mv("after 80 ms the expected echo is gone", 960, 540, 2, 0, false,
                {"10.0.0.2:19877 MouseMove dx=21 dy=500"}, Point{960, 540}, true, 81ms),
         });
}

TEST(RouteScenario, RemovingTheActiveScreenReturnsHome) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  h.move(1000, 500, 0, 0);
  h.move(1915, 500, 915, 0);
  h.items();
  h.with_state([](InputRouteState& s) {
    s.layout.screens.pop_back();
    return 0;
  });
  run(h, {
             mv("the next move only goes home", 970, 540, 10, 0, false, {}, std::nullopt, true, 100ms),
             mv("the move after passes and announces the local focus", 980, 540, 10, 0, true,
                {"* InputFocus device=dev-local source=dev-local x=980 y=540"}, std::nullopt, false),
         });
}

TEST(RouteScenario, LateEventFromBeforeTheParkingWarpIsWarpedBack) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  h.move(1000, 500, 0, 0);
  h.move(1915, 500, 915, 0);
  h.items();
  run(h, {
             {"no motion, nearer the switch origin than the park point", move_to(1917, 501), {}, false, {},
              Point{960, 540}, true, 10ms},
             {"after the grace the same position is a motion from the park point", move_to(1000, 540), {}, false,
              {"10.0.0.2:19877 MouseMove dx=56 dy=500"}, Point{960, 540}, true, 20ms},
         });
}

// The machine the user drives from reads its events 400 ms late (a busy
// Mac). Moves made before a parking warp, one of them where that warp puts
// the pointer, are the user's motion and move the remote pointer; the
// warps' own echoes, made after them and read as late, move nothing.
TEST(RouteScenario, ALateTapKeepsEveryMoveMadeBeforeAParkingWarp) {
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080)});
  const Point centre{960, 540};
  const std::string to_b = "10.0.0.2:19877 MouseMove ";
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("cross", 1915, 500, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=500", to_b + "dx=16 dy=500"}, centre, true),
             late("the crossing's parking echo", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             // The user's burst, +40 -40 +40 -40, made 10 ms apart from where
             // the parked pointer stood, read 400 ms later.
             late("+40", 400ms, 1000, 540, 40, 0, false, {to_b + "dx=56 dy=500"}, centre, true),
             late("-40, made at the park point before the warp", 390ms, 960, 540, -40, 0, false,
                  {to_b + "dx=16 dy=500"}, centre, true),
             late("+40 again", 380ms, 1000, 540, 40, 0, false, {to_b + "dx=56 dy=500"}, centre, true),
             late("-40 again", 370ms, 960, 540, -40, 0, false, {to_b + "dx=16 dy=500"}, centre, true),
             late("+40 as the machine catches up", 0ms, 1000, 540, 40, 0, false, {to_b + "dx=56 dy=500"}, centre, true),
             late("-40 made as that warp was under way, from where the pointer stood before it", 0ms, 960, 540, -40,
                  0, false, {to_b + "dx=16 dy=500"}, centre, true),
             late("the first parking warp's echo", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             late("the second's", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             late("the third's", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             late("the fourth's", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             late("the fifth's", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
             late("the sixth's", 0ms, 960, 540, 0, 0, true, {}, std::nullopt, true),
         });
}

// Coming home along the bottom row, with a screen below: the return warp
// lands 5 px above the bottom edge, and its echo, read 400 ms later, goes
// nowhere; nor does a move of no motion made before the warp.
TEST(RouteScenario, ALateTapsReturnWarpEchoCrossesNoEdge) {
  const ScreenNodeId c = ScreenNodeId::peer(peer_addr(3));
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080), screen(c, "dev-c", 0, 1080, 1920, 1080)});
  const Point home{1903, 1075};
  run(h, {
             mv("start", 1000, 1075, 0, 0, true, {}, std::nullopt, false),
             mv("cross to B along the bottom row", 1915, 1075, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=1075", "10.0.0.2:19877 MouseMove dx=16 dy=1075"},
                Point{960, 540}, true),
             late("back across B's left edge", 400ms, 900, 540, -60, 0, false,
                  {"* InputFocus device=dev-local source=dev-local x=1903 y=1075"}, home, false),
             late("a still move made before the return", 395ms, 900, 540, 0, 0, true, {}, std::nullopt, false),
             late("the return warp's echo", 0ms, home.x, home.y, 0, 0, true, {}, std::nullopt, false),
         });
  EXPECT_TRUE(h.with_state([](InputRouteState& s) { return s.active_screen.is_local(); }));
}

// C | A | B, the user on B moving left 5 times by 300 px, A 300 ms late:
// the first move brings the pointer home to x 1903; the next four were made
// before that warp, where the parked pointer drifted (x 360, 60, 0, 0), and
// move it by their motion, not through A's far edge: routing has it at x
// 703 as it reads them, and the system's pointer gets there with one warp
// once the tap has read past them (the return's echo), not with one each.
TEST(RouteScenario, ALateTapMovesTheLocalPointerByWhatWasMadeBeforeTheReturnWarp) {
  const ScreenNodeId c = ScreenNodeId::peer(peer_addr(3));
  RouteHarness h({local_screen(), screen(kPeerB, "dev-b", 1920, 0, 1920, 1080), screen(c, "dev-c", -1920, 0, 1920, 1080)});
  auto at = [&] { return h.with_state([](InputRouteState& s) { return *s.last_local_pos; }); };
  run(h, {
             mv("start", 1000, 500, 0, 0, true, {}, std::nullopt, false),
             mv("cross to B", 1915, 500, 915, 0, false,
                {"* InputFocus device=dev-b source=dev-local x=16 y=500", "10.0.0.2:19877 MouseMove dx=16 dy=500"},
                Point{960, 540}, true),
             late("-300: home", 300ms, 660, 540, -300, 0, false,
                  {"* InputFocus device=dev-local source=dev-local x=1903 y=500"}, Point{1903, 500}, false),
             late("-300, made before the return", 290ms, 360, 540, -300, 0, true, {}, std::nullopt, false),
         });
  EXPECT_EQ(at(), (Point{1603, 500}));
  run(h, {
             late("-300", 280ms, 60, 540, -300, 0, true, {}, std::nullopt, false),
             late("-300 (the parked pointer stopped at 0)", 270ms, 0, 540, -300, 0, true, {}, std::nullopt, false),
             late("-300", 260ms, 0, 540, -300, 0, true, {}, std::nullopt, false),
         });
  EXPECT_EQ(at(), (Point{703, 500}));
  run(h, {
             late("the return warp's echo: their motion goes back on the pointer", 0ms, 1903, 500, 0, 0, true, {},
                  Point{703, 500}, false),
             late("that warp's echo", 0ms, 703, 500, 0, 0, true, {}, std::nullopt, false),
             // Made after the last warp: where it says it is counts again.
             late("the user's next move", 0ms, 713, 500, 10, 0, true, {}, std::nullopt, false, 200ms),
         });
  EXPECT_EQ(at(), (Point{713, 500}));
}

TEST(FindNeighbour, ScoreThenGapThenLayoutOrder) {
  ScreenNodeId c = ScreenNodeId::peer(peer_addr(3));
  struct Case {
    const char* what;
    ScreenNodes screens;
    Edge edge;
    double axis;
    std::optional<ScreenNodeId> expected;
  };
  const Case cases[] = {
      {"nearer along the edge wins",
       {local_screen(), screen(kPeerB, "b", 1930, 0, 100, 100), screen(c, "c", 1920, 600, 100, 100)}, Edge::Right, 50, kPeerB},
      {"equal score: the smaller gap wins over layout order",
       {local_screen(), screen(kPeerB, "b", 1930, 400, 100, 100), screen(c, "c", 1920, 510, 100, 100)}, Edge::Right, 500,
       c},
      {"full tie: the earlier in the layout",
       {local_screen(), screen(c, "c", 1920, 0, 100, 100), screen(kPeerB, "b", 1920, 0, 100, 100)}, Edge::Right, 50, c},
      {"behind the edge is never a neighbour", {local_screen(), screen(kPeerB, "b", 1800, 0, 300, 100)}, Edge::Right, 50,
       std::nullopt},
      {"below", {local_screen(), screen(kPeerB, "b", 0, 1080, 1920, 1080)}, Edge::Bottom, 100, kPeerB},
      {"above", {local_screen(), screen(kPeerB, "b", 500, -500, 300, 500)}, Edge::Top, 100, kPeerB},
      {"left", {local_screen(), screen(kPeerB, "b", -800, 0, 800, 600)}, Edge::Left, 100, kPeerB},
      {"offline", {local_screen(), screen(kPeerB, "b", 1920, 0, 100, 100, 1000, false)}, Edge::Right, 50, std::nullopt},
      {"far-apart screens don't overflow",
       {local_screen(), screen(kPeerB, "b", 2147483000, 0, 100, 100), screen(c, "c", 2147483000, -2147483000, 100, 100)},
       Edge::Right, 50, kPeerB},
  };
  for (const auto& tc : cases) {
    const ScreenNode* n = find_neighbour_screen(tc.screens, ScreenNodeId::local(), tc.edge, tc.axis);
    std::optional<ScreenNodeId> got;
    if (n != nullptr) got = n->id;
    EXPECT_EQ(got, tc.expected) << tc.what;
  }
}

TEST(PointerGeometry, AxisMappingAndInsets) {
  EXPECT_DOUBLE_EQ(map_axis(0, 100, 1080, 1080, 50), 100);    // overlapping spans: clamped
  EXPECT_DOUBLE_EQ(map_axis(0, 2000, 1001, 501, 500), 2250);  // disjoint: relative position
  EXPECT_DOUBLE_EQ(inset(1920), 16);
  EXPECT_DOUBLE_EQ(inset(3), 1);
  EXPECT_DOUBLE_EQ(inset(0), 1);
  EXPECT_EQ(distance_outside(0, 100, 150.4), 50);
  EXPECT_EQ(distance_outside(0, 100, -20.5), 21);
  EXPECT_EQ(to_screen_raw_point(screen(kPeerB, "b", 10, 10, 1, 1), 500, 500), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

}  // namespace
}  // namespace pondrel::input
