#pragma once
// The one routing state of a core: which screen has the pointer and the
// keyboard, where the pointers are, which held keys and buttons went where.
// Kept behind one mutex, shared by the tap thread, the core tick, the
// injection thread and the stop sequence.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "input/local_pointer.hpp"
#include "input/route_types.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::input {

using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;
using screen_layout::ScreenNodes;

struct EdgeNotice {
  ScreenNodeId screen;
  std::uint8_t edge = 0;
  Clock::Instant at;
};

// The motion of the user's moves that this core's warps overwrote on the
// local screen (made before a warp took effect, read after it), which the
// system's pointer lacks. Routing has the pointer moved by it
// (last_local_pos) and puts it back with one warp once every such move has
// been read, not with a warp each.
struct GatheredMotion {
  // The warp that placed the pointer whose overwritten moves are gathered:
  // a move overwritten by another goes on from that one's point.
  std::uint64_t placed_by = 0;
  Point motion;
};

struct InputRouteState {
  std::optional<Point> last_local_pos;  // desktop coordinates; never cleared
  std::optional<Point> remote_pos;      // layout coordinates, while remote
  std::optional<Point> park_pos;        // desktop coordinates, while remote
  ScreenLayout layout;                  // only `screens` is read here
  std::optional<std::string> active_device;
  std::optional<std::string> source_device;
  Point switch_origin;
  std::optional<Clock::Instant> switch_grace_until;
  std::optional<EdgeNotice> last_notice;
  ScreenNodeId active_screen = ScreenNodeId::local();
  std::map<std::uint32_t, ScreenNodeId> held_keys;    // HID usage -> where the press went
  std::map<std::uint8_t, ScreenNodeId> held_buttons;  // button number -> where the press went
  bool cursor_hidden = false;
  // Spent by a warp that places the pointer; only while local.
  GatheredMotion gathered;

  // Not routing state: what the state drives and reads.
  std::shared_ptr<LocalPointer> pointer;
  const Clock* clock = &system_clock();
};

// The state behind its mutex. When the last handle goes while the cursor is
// hidden, the cursor is shown again.
class RouteStateHandle {
 public:
  RouteStateHandle(ScreenLayout layout, std::shared_ptr<LocalPointer> pointer, const Clock& clock = system_clock());
  ~RouteStateHandle();
  RouteStateHandle(const RouteStateHandle&) = delete;
  RouteStateHandle& operator=(const RouteStateHandle&) = delete;

  struct Locked {
    std::unique_lock<std::mutex> lock;
    InputRouteState& state;
    InputRouteState* operator->() { return &state; }
  };
  Locked lock() { return {std::unique_lock(mu_), state_}; }

 private:
  std::mutex mu_;
  InputRouteState state_;
};

// "local" for the local screen, the peer's address otherwise.
std::string screen_text(const ScreenNodeId& id);
std::string screen_text(const std::optional<ScreenNodeId>& id);

const ScreenNode* find_node(const InputRouteState& s, const ScreenNodeId& id);
const ScreenNode* local_node(const InputRouteState& s);
std::optional<std::string> local_screen_device_id(const ScreenNodes& screens);
// The node of a screen when it is in the layout and online.
const ScreenNode* online_node(const InputRouteState& s, const ScreenNodeId& id);

void set_cursor_hidden(InputRouteState& s, bool hidden);
void reset_route_state(InputRouteState& s, std::optional<std::string> source_device);
inline void release_cursor_to_local(InputRouteState& s) { reset_route_state(s, std::nullopt); }
void set_active_screen(InputRouteState& s, const ScreenNodeId& screen, bool hide);

// The screen that receives keys, buttons and the wheel.
std::optional<ScreenNodeId> input_target(const InputRouteState& s);
inline bool input_target_is_local(const InputRouteState& s) {
  auto t = input_target(s);
  return t && t->is_local();
}

Point local_screen_center(const ScreenNodes& screens);
std::optional<RouteItem> focus_broadcast_item(const InputRouteState& s, const ScreenNodeId& screen, double x, double y);
std::optional<RouteItem> focus_local(InputRouteState& s, double x, double y);
// focus_local at the last local position, or the local screen's centre.
std::optional<RouteItem> reclaim_local_focus(InputRouteState& s);

// An item for one peer's screen: its address and device id.
RouteItem item_to(const ScreenNode& node, wire::Message message);

}  // namespace pondrel::input
