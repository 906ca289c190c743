#include "clipboard_traffic/reply_routes.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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

namespace {

// Each peer over its share in the map keeps its newest half.
void keep_each_peers_share(RouteTable& map) {
  using Peer = std::pair<SocketAddr, std::optional<std::string>>;
  std::map<Peer, std::vector<std::pair<Clock::Instant, std::uint64_t>>> by_peer;
  for (const auto& [id, entry] : map) by_peer[Peer{entry.addr, entry.device_id}].emplace_back(entry.written, id);
  for (auto& [peer, routes] : by_peer) {
    if (routes.size() <= kReplyRoutesPerPeer) continue;
    const auto oldest_end = routes.end() - kReplyRoutesPerPeer / 2;
    std::nth_element(routes.begin(), oldest_end, routes.end());
    for (auto it = routes.begin(); it != oldest_end; ++it) map.erase(it->second);
  }
}

}  // namespace

void prune_reply_routes(ReplyRoutes& routes, Clock::Instant now) {
  for (std::size_t m = 0; m < kRouteMapCount; ++m) {
    auto& map = routes.maps[m];
    auto& check_at = routes.count_check_at[m];
    // A map that shrank since brings its next count nearer.
    check_at = std::min(check_at, map.size() + kReplyRoutesPerPeer / 2);
    if (map.size() <= check_at) continue;
    keep_each_peers_share(map);
    check_at = map.size() + kReplyRoutesPerPeer / 2;
  }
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
