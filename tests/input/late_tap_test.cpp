// The machine the user drives from reads its events late, as a busy Mac
// does, and a stroke of the hand brings the pointer home while the tap is
// still reading the moves made before: what the hand moved is never lost,
// the pointer stands where the hand's motion puts it once those moves are
// read, and that costs one warp, not one a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>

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

const ScreenNodeId kRightOfA = ScreenNodeId::peer(peer_addr(2));
const ScreenNodeId kLeftOfA = ScreenNodeId::peer(peer_addr(3));

// A desk played on the routing harness: the system moves its pointer as
// the hand moves, from where it stands and onto the 1920x1080 screen; a
// warp puts it elsewhere and the system reports a move there (unless it
// brings no echoes); the tap reads every event `late` after it was made,
// in the order made, and the tap's wait ends in that order too.
class LateDesk {
 public:
  static constexpr double kMultiplier = 2.125;

  LateDesk(RouteHarness& h, std::chrono::milliseconds late, bool echoes = true) : h_(h), late_(late) {
    h_.pointer->warped = [this, echoes](Point at) {
      if (echoes) made(at, PointerMotion{true, 0, 0, 0, 0});
    };
  }

  // The hand moves the pointer by (dx, dy).
  void hand(double dx, double dy) {
    Point& at = h_.pointer->at;
    at = {std::clamp(at.x + dx, 0.0, 1919.0), std::clamp(at.y + dy, 0.0, 1079.0)};
    made(at, PointerMotion{true, dx * kMultiplier, dy * kMultiplier, dx, dy});
  }

  // Time passes: the tap reads what has come due and the wait ends when due.
  void pass(std::chrono::milliseconds span) {
    const auto until = h_.clock.now() + span;
    for (;;) {
      std::optional<Clock::Instant> read;
      if (!feed_.empty()) read = feed_.front().made + late_;
      const auto wait = h_.wait.end;
      const bool reads = read && *read <= until && (!wait || *read <= *wait);
      if (!reads && !(wait && *wait <= until)) break;
      const auto at = reads ? *read : *wait;
      if (at > h_.clock.now()) h_.clock.advance(at - h_.clock.now());
      if (reads) {
        Made m = feed_.front();
        feed_.pop_front();
        CapturedEvent e = move_to(m.at.x, m.at.y);
        e.made_at = m.made;
        h_.feed(e, m.motion);
        for (auto& item : h_.items()) sent.push_back(std::move(item));
      } else {
        h_.wait_ends();
      }
    }
    if (until > h_.clock.now()) h_.clock.advance(until - h_.clock.now());
  }

  Point pointer() const { return h_.pointer->at; }
  std::vector<Point> warps_since(std::size_t from) const {
    return {h_.pointer->warps.begin() + static_cast<std::ptrdiff_t>(from), h_.pointer->warps.end()};
  }
  std::size_t warps() const { return h_.pointer->warps.size(); }

  // What routing sent, as the harness shows it.
  std::vector<std::string> sent;

 private:
  struct Made {
    Clock::Instant made;
    Point at;
    PointerMotion motion;
  };
  void made(Point at, PointerMotion motion) { feed_.push_back({h_.clock.now(), at, motion}); }

  RouteHarness& h_;
  std::chrono::milliseconds late_;
  std::deque<Made> feed_;
};

// The user pushes from A onto B, right of it, and makes one stroke left:
// the first move brings the pointer home to x 1903 (the return warp); A's
// tap reads the moves made before that warp after it.
struct HomeStroke {
  explicit HomeStroke(std::chrono::milliseconds late, bool echoes = true,
                      ScreenNodes screens = {local_screen(), screen(kRightOfA, "dev-b", 1920, 0, 1920, 1080)})
      : h(std::move(screens)), desk(h, late, echoes) {
    h.pointer->at = {1000, 500};
    desk.hand(0, 0);
    desk.hand(915, 0);
    desk.pass(1s);
    EXPECT_TRUE(h.cursor_hidden());
    warps_before = desk.warps();
  }
  // Where the hand's k-th move (from 1) puts the pointer: the first only
  // brings it home.
  static double hand_x(int k, double dx) { return 1903 + dx * (k - 1); }

  RouteHarness h;
  LateDesk desk;
  std::size_t warps_before = 0;
};

// B right of A, A's tap 300 ms late; a stroke of 60 moves of 20 px left,
// one each 15 ms. The tap reads the 19 after the first only after the
// return warp, made where the parked pointer drifted: their motion goes
// back on the pointer with one warp once the tap has read past them, and
// from then on A's pointer is where the hand's motion puts it, however
// the system reports warps. A move the hand makes while that warp is
// under way is overwritten by it, and put back too; one the system made
// while the pointer was read for it is in the place read, and counts once.
TEST(LateTap, AStrokeThatComesHomeMovesThePointerWithTheHandForOneWarp) {
  struct Case {
    const char* name;
    bool echoes;
    bool hand_moves_during_the_put_back;
    std::vector<Point> warps;
    double behind_after_50;
    bool hand_moves_as_the_pointer_is_read = false;
  };
  const Case cases[] = {
      // Put back as the tap reads the return's echo, made after all of them,
      // to where the hand's 40th move put the pointer.
      {"the system reports a move for each warp", true, false, {{1903, 500}, {1123, 500}}, 0},
      // Put back as the tap reads the first move made after the return.
      {"the system reports no move for a warp", false, false, {{1903, 500}, {1123, 500}}, 0},
      // That move is lost to the pointer until the tap reads past it, at
      // the stroke's end.
      {"the hand moves as the put-back warp is under way", true, true, {{1903, 500}, {1123, 500}, {703, 500}}, 20},
      // The reading says its instant, after that move: put back from there.
      {"the hand moves as the pointer is read", true, false, {{1903, 500}, {1103, 500}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomeStroke s(300ms, c.echoes);
    if (c.hand_moves_during_the_put_back) {
      s.h.pointer->after_read = [&] {
        s.h.pointer->after_read = nullptr;
        s.h.clock.advance(1ms);
        s.desk.hand(-20, 0);
        s.h.clock.advance(1ms);
      };
    }
    if (c.hand_moves_as_the_pointer_is_read) {
      s.h.pointer->clock = &s.h.clock;
      s.h.pointer->before_read = [&] {
        s.h.pointer->before_read = nullptr;
        s.h.clock.advance(1ms);
        s.desk.hand(-20, 0);
        s.h.clock.advance(1ms);
      };
    }
    // The hand's one move more, if it made one, came before its 50th.
    const double more = c.hand_moves_during_the_put_back || c.hand_moves_as_the_pointer_is_read ? -20 : 0;
    std::optional<double> behind;
    for (int k = 1; k <= 60; ++k) {
      s.desk.hand(-20, 0);
      s.desk.pass(15ms);
      if (k == 50) behind = s.desk.pointer().x - (HomeStroke::hand_x(50, -20) + more);
    }
    s.desk.pass(1s);
    EXPECT_EQ(s.desk.warps_since(s.warps_before), c.warps);
    EXPECT_EQ(behind, c.behind_after_50);
    EXPECT_EQ(s.desk.pointer(), (Point{HomeStroke::hand_x(60, -20) + more, 500}));
    EXPECT_FALSE(s.h.cursor_hidden());
    EXPECT_EQ(s.h.with_state([](InputRouteState& st) { return *st.last_local_pos; }), s.desk.pointer());
  }
}

// A stroke that ends among the moves made before the return brings no
// later move to put their motion back: the return's echo does, made after
// them, or where the system reports no move for a warp, the tap's wait,
// which ends a while after the last of them was read. Where mouse sharing
// went off meanwhile, the wait gives the motion up: nothing jumps when it
// is on again.
TEST(LateTap, AStrokeThatEndsAmongTheMovesMadeBeforeTheReturnGetsTheirMotionBack) {
  struct Case {
    const char* name;
    int moves;
    bool echoes;
    bool sharing_off = false;
  };
  const Case cases[] = {
      {"the last made just before the return; its echo read next", 20, true},
      {"the same without echoes", 20, false},
      {"a short stroke without echoes", 10, false},
      {"... mouse sharing off and on again meanwhile", 10, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomeStroke s(300ms, c.echoes);
    for (int k = 1; k <= c.moves; ++k) {
      s.desk.hand(-20, 0);
      s.desk.pass(15ms);
    }
    s.desk.pass(300ms);
    if (c.sharing_off) s.h.ctx.share_mouse = false;
    s.desk.pass(1s);
    s.h.ctx.share_mouse = true;
    s.desk.hand(0, -10);
    s.desk.pass(1s);
    const Point put_back{HomeStroke::hand_x(c.moves, -20), 500};
    const Point end = c.sharing_off ? Point{1903, 490} : Point{put_back.x, 490};
    const std::vector<Point> warps =
        c.sharing_off ? std::vector<Point>{{1903, 500}} : std::vector<Point>{{1903, 500}, put_back};
    EXPECT_EQ(s.desk.warps_since(s.warps_before), warps);
    EXPECT_EQ(s.desk.pointer(), end);
    EXPECT_EQ(s.h.with_state([](InputRouteState& st) { return *st.last_local_pos; }), end);
  }
}

// C | A | B, the user on B moving left by 300 px 8 times, A 300 ms late:
// the first brings the pointer home, and the rest, made before that, take
// it on across A and out through A's left edge to C, as the hand did. The
// crossing's parking warp places the pointer: what was gathered went into
// the crossing, and nothing is put back on A.
TEST(LateTap, GatheredMotionThatCrossesAnEdgeTakesThePointerOn) {
  HomeStroke s(300ms, true,
               {local_screen(), screen(kRightOfA, "dev-b", 1920, 0, 1920, 1080),
                screen(kLeftOfA, "dev-c", -1920, 0, 1920, 1080)});
  s.desk.sent.clear();
  for (int k = 0; k < 8; ++k) {
    s.desk.hand(-300, 0);
    s.desk.pass(15ms);
  }
  s.desk.pass(1s);
  EXPECT_EQ(s.desk.warps_since(s.warps_before), (std::vector<Point>{{1903, 500}, {960, 540}}));
  EXPECT_EQ(s.desk.sent, (std::vector<std::string>{"* InputFocus device=dev-local source=dev-local x=1903 y=500",
                                                   "* InputFocus device=dev-c source=dev-local x=1903 y=500",
                                                   "10.0.0.3:19877 MouseMove dx=1903 dy=500"}));
  EXPECT_TRUE(s.h.cursor_hidden());
  EXPECT_EQ(s.desk.pointer(), (Point{960, 540}));
}

// A put-back warp that fails moves nothing: its echo is not expected, its
// motion is given up, and the moves that follow stand where the system
// puts them.
TEST(LateTap, AFailedPutBackMovesNothing) {
  testing::LogCapture logs;
  HomeStroke s(300ms);
  s.h.pointer->after_read = [&] { s.h.pointer->warp_status = 1001; };
  for (int k = 1; k <= 60; ++k) {
    s.desk.hand(-20, 0);
    s.desk.pass(15ms);
  }
  s.desk.pass(1s);
  EXPECT_EQ(s.desk.warps_since(s.warps_before), (std::vector<Point>{{1903, 500}, {1123, 500}}));
  EXPECT_EQ(s.desk.pointer(), (Point{1103, 500}));
  EXPECT_EQ(s.h.with_state([](InputRouteState& st) { return *st.last_local_pos; }), (Point{1103, 500}));
  EXPECT_EQ(s.h.ctx.echo->pointer_echo_count(), 0u);
  EXPECT_EQ(logs.count("[input:cursor] macOS cursor warp failed status=1001"), 1u);
}

}  // namespace
}  // namespace pondrel::input
