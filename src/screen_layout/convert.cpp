#include "screen_layout/convert.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {

ScreenNode new_local_screen_node(std::uint32_t width, std::uint32_t height, const Clock& clock) {
  ScreenNode n;
  n.id = ScreenNodeId::local();
  n.label = "This device";
  n.online = true;
  n.enabled = true;
  n.enabled_version = now_ms(clock);
  n.geometry_version = n.enabled_version;
  n.width = std::max<std::uint32_t>(width, 1);
  n.height = std::max<std::uint32_t>(height, 1);
  n.scale_milli = 1000;
  return n;
}

wire::LayoutScreen layout_screen_from_node(const ScreenNode& node) {
  wire::LayoutScreen s;
  if (const SocketAddr* a = node.id.peer_addr())
    s.id.value = wire::LayoutScreenId::Peer{node.device_id.value_or(a->to_string()), *a};
  else
    s.id.value = wire::LayoutScreenId::Local{};
  s.device_id = node.device_id;
  s.label = node.label;
  s.online = node.online;
  s.enabled = node.enabled;
  s.enabled_version = node.enabled_version;
  s.enabled_source_id = node.enabled_source_id;
  s.x = node.x;
  s.y = node.y;
  s.w = node.width;
  s.h = node.height;
  s.scale_milli = node.scale_milli;
  return s;
}

std::optional<ScreenNode> screen_node_from_layout_screen(const wire::LayoutScreen& screen,
                                                         const SocketAddr& origin_addr,
                                                         std::string_view origin_device,
                                                         std::string_view local_device) {
  ScreenNode n;
  SocketAddr addr = origin_addr;
  if (const auto* p = std::get_if<wire::LayoutScreenId::Peer>(&screen.id.value)) {
    addr = p->addr;
    n.device_id = screen.device_id.value_or(p->device_id);
  } else {
    n.device_id = screen.device_id.value_or(std::string(origin_device));
  }
  if (*n.device_id == local_device) return std::nullopt;
  n.id = ScreenNodeId::peer(addr);
  n.label = is_blank(screen.label) ? socket_addr_label(addr) : screen.label;
  n.online = screen.online;
  n.enabled = screen.enabled;
  n.enabled_version = screen.enabled_version;
  n.enabled_source_id = screen.enabled_source_id;
  n.geometry_version = 0;
  n.geometry_source_id = 0;
  n.x = screen.x;
  n.y = screen.y;
  n.width = std::max<std::uint32_t>(screen.w, 1);
  n.height = std::max<std::uint32_t>(screen.h, 1);
  n.scale_milli = clamp_scale_milli(screen.scale_milli);
  return n;
}

LayoutMessage build_layout_message(const ScreenLayout& layout) {
  LayoutMessage m;
  m.layout_version = layout.version;
  m.layout_source_id = layout_source_id(layout);
  auto convert = [](const ScreenNodes& nodes) {
    std::vector<wire::LayoutScreen> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) out.push_back(layout_screen_from_node(n));
    return out;
  };
  m.screens = convert(layout.screens);
  m.deleted = convert(layout.deleted);
  m.recent = convert(wire_recent_list(layout));
  return m;
}

}  // namespace pondrel::screen_layout
