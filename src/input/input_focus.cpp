#include "input/input_focus.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "input/pointer_geometry.hpp"

namespace pondrel::input {

namespace {

const log::Logger kInputFocusLog("pondrel::input");

}  // namespace

bool apply_input_focus(InputRouteState& s, const wire::InputFocus& focus) {
  std::string source =
      focus.source_device_id && !is_ascii_blank(*focus.source_device_id) ? *focus.source_device_id : focus.device_id;
  s.active_device = focus.device_id;
  s.source_device = source;

  if (local_screen_device_id(s.layout.screens) == focus.device_id) {
    reset_route_state(s, source);
    s.last_local_pos = Point{static_cast<double>(focus.x), static_cast<double>(focus.y)};
    return true;
  }
  const ScreenNode* target = nullptr;
  for (const auto& node : s.layout.screens) {
    if (!node.id.is_local() && node.device_id == focus.device_id && node.online) {
      target = &node;
      break;
    }
  }
  if (target == nullptr) {
    kInputFocusLog.info("[input:focus] device={} unavailable in current layout", focus.device_id);
    return false;
  }
  ScreenNode node = *target;  // set_active_screen may look the layout up again
  set_active_screen(s, node.id, true);
  s.remote_pos = Point{node.x + to_logical_offset(node.width, node.scale_milli, focus.x),
                       node.y + to_logical_offset(node.height, node.scale_milli, focus.y)};
  Point centre = local_screen_center(s.layout.screens);
  s.park_pos = centre;
  s.last_local_pos = centre;
  s.switch_grace_until.reset();
  kInputFocusLog.info("[input:focus] active_device={} screen={}", focus.device_id, screen_text(node.id));
  return true;
}

void handle_release_cursor(RouteStateHandle& handle) {
  auto locked = handle.lock();
  release_cursor_to_local(locked.state);
}

}  // namespace pondrel::input
