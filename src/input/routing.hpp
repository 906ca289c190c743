#pragma once
// The branches of the routing step, each run under the route state lock:
// pointer moves and crossings, keys, buttons and the wheel.
#include <atomic>
#include <cstdint>

#include "input/captured_event.hpp"
#include "input/echo.hpp"
#include "input/paste_intent.hpp"
#include "input/pointer_geometry.hpp"
#include "input/route_state.hpp"

namespace pondrel::input {

inline constexpr std::chrono::milliseconds kSwitchGrace{20};
inline constexpr std::chrono::milliseconds kNoticeThrottle{750};

// When a move was made, and what this core's warps did to it
// (EchoCells::placement): a warp that had not taken effect when it was made
// overwrote it, so where it says it is counts for nothing, only its motion
// does; one that shifts the pointer and had not taken effect leaves it
// short by the shift.
struct MoveTiming {
  Clock::Instant made;
  std::optional<EchoCells::Placement::Overtaken> overtaken;
  Point short_by;
};

// Pointer crossing and remote pointer motion.
RouteOutcome route_pointer_move(InputRouteState& s, double x, double y, const PointerMotion& motion,
                                const MoveTiming& when);
RouteOutcome route_remote_pointer_move(InputRouteState& s, const ScreenNodeId& target, double dx, double dy);
bool should_log_notice(InputRouteState& s, const ScreenNodeId& screen, Edge edge);

// What the key, button and wheel branches read besides the state.
struct InputSwitches {
  bool share_mouse = true;
  bool share_keyboard = true;
  // Where a paste key or a left click is noted; none notes nothing.
  PasteIntent* paste_intent = nullptr;
};

RouteOutcome route_key(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw);
RouteOutcome route_button(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw);
RouteOutcome route_wheel(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw);

// Release items for every held key and button that went to a reachable
// peer; both maps are emptied.
std::vector<RouteItem> release_held_input(InputRouteState& s, std::string_view reason);

}  // namespace pondrel::input
