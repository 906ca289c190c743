#include "input/route_step.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "input/describe.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "input/routing.hpp"

namespace pondrel::input {

namespace {

const log::Logger kRouteStepLog("pondrel::input");
const log::Logger kMacLog("pondrel::input::mac_input");

constexpr auto kSlowWarp = std::chrono::milliseconds(16);

// The warp noted in `noted` (made just before).
void warp_local_cursor(LocalPointer& pointer, EchoCells::Warp& noted, Point at) {
  auto start = std::chrono::steady_clock::now();
  const int status = pointer.warp(at.x, at.y);
  auto took = std::chrono::steady_clock::now() - start;
  if (took >= kSlowWarp)
    kMacLog.info("[input:cursor] macOS cursor warp took {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  if (status != 0) {
    kMacLog.warn("[input:cursor] macOS cursor warp failed status={}", status);
    noted.failed();
  }
}

bool still(Point p) { return std::abs(p.x) < kStillness && std::abs(p.y) < kStillness; }

// Puts the gathered motion back: the pointer goes on by it from where the
// system has it now, on the local screen. A failed warp puts nothing back,
// and the motion is given up: the moves that come next are taken where the
// system puts them. True when it warped.
bool put_back(CaptureContext& ctx) {
  Point shift;
  std::optional<Point> last;  // the local screen's last point
  std::shared_ptr<LocalPointer> pointer;
  {
    auto locked = ctx.route_state->lock();
    InputRouteState& s = locked.state;
    if (!s.active_screen.is_local()) return false;
    shift = s.gathered.motion;
    s.gathered.motion = {};
    if (still(shift)) return false;
    pointer = s.pointer;
    if (const ScreenNode* local = local_node(s))
      last = Point{std::max(static_cast<double>(local->width) - 1, 0.0),
                   std::max(static_cast<double>(local->height) - 1, 0.0)};
  }
  if (!pointer) return false;
  EchoCells& echo = *ctx.echo;
  // What the system makes of the user's moves after the pointer was read,
  // before the warp takes effect, the warp overwrites. The reading's own
  // instant says which moves it holds; without one, the instant just
  // before it is read (a move made as it is read then counts as after).
  const auto asked_at = echo.clock().now();
  const LocalPointer::Reading reading = pointer->read();
  const Point at = reading.at;
  const auto read_at = ctx.stamps->taken(reading.stamp).value_or(asked_at);
  Point to{std::max(at.x + shift.x, 0.0), std::max(at.y + shift.y, 0.0)};
  if (last) to = {std::min(to.x, last->x), std::min(to.y, last->y)};
  const Point moved{to.x - at.x, to.y - at.y};
  if (still(moved)) return false;
  kRouteStepLog.info("[input:route:mouse] put back motion=({:.1f},{:.1f}) from=({:.1f},{:.1f}) warp=({:.1f},{:.1f})",
                     moved.x, moved.y, at.x, at.y, to.x, to.y);
  EchoCells::Warp noted(echo, to, moved, read_at);
  warp_local_cursor(*pointer, noted, to);
  return true;
}

}  // namespace

bool route_local_input_event(const CapturedEvent& event, const PointerMotion& motion, CaptureContext& ctx,
                             TapWait* wait) {
  EchoCells& echo = *ctx.echo;
  MoveTiming when;
  when.made = ctx.stamps->made(event.made_at);
  bool warp_echo = false;
  if (event.kind == CaptureKind::PointerMove) {
    if (!ctx.share_mouse.load()) return true;
    // This core's own: a peer's move it injected, or its own warp's echo.
    // The system reports a warp as a move without device motion; one with
    // motion is the user's, even where it lands on a warp's point as the
    // warp is under way (made from where the pointer stood before it).
    if (event.posted_here) return true;
    warp_echo = still(Point{motion.moved_dx, motion.moved_dy}) && echo.is_pointer_echo(event.x, event.y, when.made);
  }
  if (!ctx.route_state) return true;

  // An event made after this core's warps took effect: every move they
  // overwrote has been read (the tap reads in the order made), and the
  // motion gathered from them goes back on the pointer before this event
  // is placed.
  auto placed = echo.placement(when.made);
  if (!placed.overtaken && put_back(ctx)) placed = echo.placement(when.made);
  if (warp_echo) return true;
  when.overtaken = placed.overtaken;
  when.short_by = placed.short_by;

  RouteOutcome out;
  std::shared_ptr<LocalPointer> pointer;
  {
    auto locked = ctx.route_state->lock();
    InputRouteState& s = locked.state;
    InputSwitches sw{ctx.share_mouse.load(), ctx.share_keyboard.load(), ctx.paste_intent.get()};
    switch (event.kind) {
      case CaptureKind::KeyDown:
      case CaptureKind::KeyUp: out = route_key(s, event, sw); break;
      case CaptureKind::ButtonDown:
      case CaptureKind::ButtonUp: out = route_button(s, event, sw); break;
      case CaptureKind::Wheel: out = route_wheel(s, event, sw); break;
      case CaptureKind::PointerMove: out = route_pointer_move(s, event.x, event.y, motion, when); break;
    }
    pointer = s.pointer;
  }

  if (out.warp && pointer) {
    EchoCells::Warp noted(echo, out.warp->x, out.warp->y);
    warp_local_cursor(*pointer, noted, *out.warp);
  }
  // The moves of a stroke that ends among those a warp overwrote bring no
  // later event to put their motion back.
  if (out.gathered && wait != nullptr) wait->end_at(echo.clock().now() + kPutBackWait);
  for (auto& item : out.items) {
    if (kRouteStepLog.enabled(log::Level::Info))
      kRouteStepLog.info("[input:route:emit] target={} msg={}", debug_optional(item.target),
                         describe_input_event(item.message));
    if (ctx.route_sender) ctx.route_sender->send(std::move(item));
  }
  return out.pass_local;
}

void put_back_gathered_motion(CaptureContext& ctx) {
  if (!ctx.route_state) return;
  if (ctx.capturing.load() && ctx.share_mouse.load()) {
    (void)put_back(ctx);
    return;
  }
  // Capture or mouse sharing went off since: what was gathered is given
  // up, not put back on the pointer whenever they are on again.
  auto locked = ctx.route_state->lock();
  locked->gathered.motion = {};
}

}  // namespace pondrel::input
