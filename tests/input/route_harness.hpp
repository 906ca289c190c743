#pragma once
// A routing fixture: a layout of screens, a capture context with its route
// state, a recording local pointer, a manual clock, the tap's wait, and the
// items routing emitted, each as "<target> <describe_input_event text>"
// with "*" for items meant for every peer.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "input/describe.hpp"
#include "input/paste_intent.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "input/route_step.hpp"
#include "input/routing.hpp"
#include "support/screens.hpp"

namespace pondrel::input {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace pondrel::input

namespace pondrel::testing {

using namespace pondrel::input;

// Where the system has the pointer is `at`, which a warp that succeeds
// moves; `before_read`, `after_read` (once the pointer was read) and
// `warped` let a test play the system around them. With `clock`, a reading
// says its instant, as the system's does.
class RecordingPointer final : public LocalPointer {
 public:
  void set_cursor_hidden(bool hidden) override { hides.push_back(hidden); }
  int warp(double x, double y) override {
    warps.push_back({x, y});
    if (warp_status == 0) {
      at = {x, y};
      if (warped) warped(at);
    }
    return warp_status;
  }
  Point location() override {
    const Point read = at;
    if (after_read) after_read();
    return read;
  }
  Reading read() override {
    if (before_read) before_read();
    const auto stamp = clock ? std::optional<Clock::Instant>(clock->now()) : std::nullopt;
    return {location(), stamp};
  }
  std::vector<bool> hides;
  std::vector<Point> warps;
  int warp_status = 0;
  Point at{960, 540};
  std::function<void()> before_read;
  std::function<void()> after_read;
  std::function<void(Point)> warped;
  const Clock* clock = nullptr;
};

// The tap's wait: its end, which the test brings about.
class ManualWait final : public TapWait {
 public:
  void end_at(Clock::Instant e) override { end = e; }
  std::optional<Clock::Instant> end;
};

inline SocketAddr peer_addr(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

inline ScreenNode local_screen(std::uint32_t w = 1920, std::uint32_t h = 1080) {
  return screen(ScreenNodeId::local(), "dev-local", 0, 0, w, h);
}

inline CapturedEvent move_to(double x, double y) {
  CapturedEvent e;
  e.kind = CaptureKind::PointerMove;
  e.x = x;
  e.y = y;
  return e;
}
inline CapturedEvent key(CaptureKind kind, Key k) {
  CapturedEvent e;
  e.kind = kind;
  e.key = k;
  return e;
}
inline CapturedEvent button(CaptureKind kind, MouseButton b) {
  CapturedEvent e;
  e.kind = kind;
  e.button = b;
  return e;
}
inline CapturedEvent wheel(std::int64_t dy, std::int64_t dx = 0) {
  CapturedEvent e;
  e.kind = CaptureKind::Wheel;
  e.delta_y = dy;
  e.delta_x = dx;
  return e;
}

// The same event as the tap reads it back after this core posted it.
inline CapturedEvent posted_here(CapturedEvent e) {
  e.posted_here = true;
  return e;
}

class RouteHarness {
 public:
  explicit RouteHarness(ScreenNodes screens) {
    ScreenLayout layout;
    layout.screens = std::move(screens);
    pointer = std::make_shared<RecordingPointer>();
    ctx.echo = std::make_shared<EchoCells>(clock);
    ctx.stamps = std::make_shared<EventStamps>(clock);
    ctx.capturing = true;
    ctx.paste_intent = std::make_shared<PasteIntent>();
    ctx.route_state = std::make_shared<RouteStateHandle>(std::move(layout), pointer, clock);
    auto [tx, rx] = channel::make_channel<RouteItem>(0);
    ctx.route_sender = std::make_shared<RouteSender>(std::move(tx));
    receiver = std::move(rx);
  }

  // One captured event: whether it passed locally, and the items it emitted.
  bool feed(const CapturedEvent& e, PointerMotion motion = {}) {
    if (e.kind == CaptureKind::PointerMove && !motion.present) motion = {};
    return route_local_input_event(e, motion, ctx, &wait);
  }
  // The clock reaches the wait's end, which puts back the motion gathered.
  void wait_ends() {
    ASSERT_TRUE(wait.end);
    if (*wait.end > clock.now()) clock.advance(*wait.end - clock.now());
    wait.end.reset();
    put_back_gathered_motion(ctx);
  }
  bool move(double x, double y, double dx, double dy) { return feed(move_to(x, y), PointerMotion{true, dx, dy}); }

  std::vector<std::string> items() {
    std::vector<std::string> out;
    while (auto r = receiver.try_recv().item) {
      std::string target = r->target ? r->target->to_string() : std::string("*");
      out.push_back(target + " " + describe_input_event(r->message));
    }
    return out;
  }

  template <class F>
  auto with_state(F f) {
    auto locked = ctx.route_state->lock();
    return f(locked.state);
  }
  bool cursor_hidden() {
    return with_state([](InputRouteState& s) { return s.cursor_hidden; });
  }

  ManualClock clock;
  ManualWait wait;
  std::shared_ptr<RecordingPointer> pointer;
  CaptureContext ctx;
  channel::Receiver<RouteItem> receiver;
};

}  // namespace pondrel::testing
