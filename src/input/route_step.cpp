#include "input/route_step.hpp"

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

void warp_local_cursor(LocalPointer& pointer, EchoCells& echo, Point at) {
  EchoCells::Warp warp(echo, at.x, at.y);
  auto start = std::chrono::steady_clock::now();
  const int status = pointer.warp(at.x, at.y);
  auto took = std::chrono::steady_clock::now() - start;
  if (took >= kSlowWarp)
    kMacLog.info("[input:cursor] macOS cursor warp took {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  if (status != 0) {
    kMacLog.warn("[input:cursor] macOS cursor warp failed status={}", status);
    warp.failed();
  }
}

}  // namespace

bool route_local_input_event(const CapturedEvent& event, const PointerMotion& motion, CaptureContext& ctx) {
  EchoCells& echo = *ctx.echo;
  MoveTiming when;
  if (event.kind == CaptureKind::PointerMove) {
    if (!ctx.share_mouse.load()) return true;
    // This core's own: a peer's move it injected, or its own warp's echo.
    // The system reports a warp as a move without device motion; one with
    // motion is the user's, even where it lands on a warp's point as the
    // warp is under way (made from where the pointer stood before it).
    if (event.posted_here) return true;
    when.made = event.made_at.value_or(echo.clock().now());
    const bool device_still = std::abs(motion.moved_dx) < kStillness && std::abs(motion.moved_dy) < kStillness;
    if (device_still && echo.is_pointer_echo(event.x, event.y, when.made)) return true;
    when.warped_after = echo.warped_after(when.made);
  }
  if (!ctx.route_state) return true;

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

  if (out.warp && pointer) warp_local_cursor(*pointer, echo, *out.warp);
  for (auto& item : out.items) {
    if (kRouteStepLog.enabled(log::Level::Info))
      kRouteStepLog.info("[input:route:emit] target={} msg={}", debug_optional(item.target),
                         describe_input_event(item.message));
    if (ctx.route_sender) ctx.route_sender->send(std::move(item));
  }
  return out.pass_local;
}

}  // namespace pondrel::input
