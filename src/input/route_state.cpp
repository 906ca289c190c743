#include "input/route_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "input/pointer_geometry.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::input {

namespace {

const log::Logger kRouteStateLog("pondrel::input");

std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace

RouteStateHandle::RouteStateHandle(ScreenLayout layout, std::shared_ptr<LocalPointer> pointer, const Clock& clock) {
  state_.layout = std::move(layout);
  state_.pointer = std::move(pointer);
  state_.clock = &clock;
  reset_route_state(state_, std::nullopt);
}

RouteStateHandle::~RouteStateHandle() {
  if (state_.cursor_hidden && state_.pointer) state_.pointer->set_cursor_hidden(false);
}

std::string screen_text(const ScreenNodeId& id) {
  const SocketAddr* addr = id.peer_addr();
  return addr == nullptr ? std::string("local") : addr->to_string();
}

std::string screen_text(const std::optional<ScreenNodeId>& id) { return id ? screen_text(*id) : std::string("none"); }

const ScreenNode* find_node(const InputRouteState& s, const ScreenNodeId& id) {
  return screen_layout::find_screen_node(s.layout.screens, id);
}

const ScreenNode* local_node(const InputRouteState& s) { return screen_layout::find_local_node(s.layout.screens); }

std::optional<std::string> local_screen_device_id(const ScreenNodes& screens) {
  const ScreenNode* node = screen_layout::find_local_node(screens);
  return node != nullptr ? node->device_id : std::nullopt;
}

const ScreenNode* online_node(const InputRouteState& s, const ScreenNodeId& id) {
  const ScreenNode* node = find_node(s, id);
  return node != nullptr && node->online ? node : nullptr;
}

void set_cursor_hidden(InputRouteState& s, bool hidden) {
  if (s.cursor_hidden == hidden) return;
  if (s.pointer) s.pointer->set_cursor_hidden(hidden);
  s.cursor_hidden = hidden;
}

void reset_route_state(InputRouteState& s, std::optional<std::string> source_device) {
  s.active_screen = ScreenNodeId::local();
  s.active_device = local_screen_device_id(s.layout.screens);
  s.source_device = source_device ? std::move(source_device) : s.active_device;
  s.remote_pos.reset();
  s.park_pos.reset();
  s.switch_grace_until.reset();
  set_cursor_hidden(s, false);
}

void set_active_screen(InputRouteState& s, const ScreenNodeId& screen, bool hide) {
  s.active_screen = screen;
  const ScreenNode* node = find_node(s, screen);
  s.active_device = node != nullptr ? node->device_id : std::nullopt;
  set_cursor_hidden(s, hide && !screen.is_local());
}

std::optional<ScreenNodeId> input_target(const InputRouteState& s) {
  if (!s.active_screen.is_local() && online_node(s, s.active_screen) != nullptr) return s.active_screen;
  if (!s.active_device) return std::nullopt;
  const ScreenNode* local = local_node(s);
  if (local != nullptr && local->device_id == s.active_device) return ScreenNodeId::local();
  for (const auto& node : s.layout.screens)
    if (!node.id.is_local() && node.device_id == s.active_device && node.online) return node.id;
  return std::nullopt;
}

Point local_screen_center(const ScreenNodes& screens) {
  const ScreenNode* local = screen_layout::find_local_node(screens);
  if (local == nullptr) return {960, 540};
  return {std::round(local->width * 0.5), std::round(local->height * 0.5)};
}

std::optional<RouteItem> focus_broadcast_item(const InputRouteState& s, const ScreenNodeId& screen, double x,
                                              double y) {
  const ScreenNode* node = find_node(s, screen);
  if (node == nullptr || !node->device_id) return std::nullopt;
  if (!screen.is_local()) {
    auto raw = to_screen_raw_point(*node, x, y);
    x = raw.first;
    y = raw.second;
  }
  x = std::clamp(x, 0.0, static_cast<double>(std::max<std::uint32_t>(node->width, 1) - 1));
  y = std::clamp(y, 0.0, static_cast<double>(std::max<std::uint32_t>(node->height, 1) - 1));
  wire::InputFocus focus;
  focus.device_id = *node->device_id;
  focus.x = round_i32(x);
  focus.y = round_i32(y);
  focus.source_device_id = local_screen_device_id(s.layout.screens);
  kRouteStateLog.info("[input:focus] broadcast device={} screen={} pos=({}, {})", focus.device_id, screen_text(screen), focus.x,
            focus.y);
  return RouteItem{std::nullopt, std::nullopt, wire::Message(std::move(focus))};
}

std::optional<RouteItem> focus_local(InputRouteState& s, double x, double y) {
  const ScreenNode* local = local_node(s);
  if (local == nullptr || !local->device_id) return std::nullopt;
  if (s.active_screen.is_local() && s.source_device == local->device_id && s.active_device == local->device_id)
    return std::nullopt;
  auto item = focus_broadcast_item(s, ScreenNodeId::local(), x, y);
  release_cursor_to_local(s);
  return item;
}

std::optional<RouteItem> reclaim_local_focus(InputRouteState& s) {
  Point at = s.last_local_pos ? *s.last_local_pos : local_screen_center(s.layout.screens);
  return focus_local(s, at.x, at.y);
}

RouteItem item_to(const ScreenNode& node, wire::Message message) {
  std::optional<SocketAddr> addr;
  if (const SocketAddr* a = node.id.peer_addr()) addr = *a;
  return RouteItem{addr, node.device_id, std::move(message)};
}

}  // namespace pondrel::input
