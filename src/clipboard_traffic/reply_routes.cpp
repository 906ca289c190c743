#include "clipboard_traffic/reply_routes.hpp"

#include <algorithm>

namespace pondrel::clipboard_traffic {

void record_reply_route(RouteTable& map, std::uint64_t id, const SocketAddr& addr,
                        const std::optional<std::string>& device_id, Clock::Instant now) {
  map.insert_or_assign(id, RouteEntry{addr, device_id, now});
}

std::optional<RouteEntry> take_reply_route(RouteTable& map, std::uint64_t id) {
  auto node = map.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::optional<RouteEntry> use_reply_route(RouteTable& map, std::uint64_t id, Clock::Instant now) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  it->second.written = now;
  return it->second;
}

void prune_reply_routes(ReplyRoutes& routes, Clock::Instant now) {
  if (routes.written_floor && now - *routes.written_floor <= kReplyRouteMaxAge) return;
  Clock::Instant floor = now;
  const auto old = [&](Clock::Instant written) {
    if (now - written > kReplyRouteMaxAge) return true;
    floor = std::min(floor, written);
    return false;
  };
  for (auto& map : routes.maps) std::erase_if(map, [&](const auto& kv) { return old(kv.second.written); });
  for (auto& pins : routes.streams) std::erase_if(pins, [&](const auto& kv) { return old(kv.second.written); });
  routes.written_floor = floor;
}

}  // namespace pondrel::clipboard_traffic
