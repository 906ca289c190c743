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

using Peer = std::pair<SocketAddr, std::optional<std::string>>;

Peer peer_of(const RouteEntry& e) { return {e.addr, e.device_id}; }
// A stream that found no route counts as one peer of its own.
Peer peer_of(const StreamPin& p) { return p.route ? peer_of(*p.route) : Peer{}; }

// Each peer over its share in the table keeps its newest half.
template <class Table>
void keep_each_peers_share(Table& table) {
  std::map<Peer, std::vector<std::pair<Clock::Instant, std::uint64_t>>> by_peer;
  for (const auto& [id, entry] : table) by_peer[peer_of(entry)].emplace_back(entry.written, id);
  for (auto& [peer, entries] : by_peer) {
    if (entries.size() <= kReplyRoutesPerPeer) continue;
    const auto oldest_end = entries.end() - kReplyRoutesPerPeer / 2;
    std::nth_element(entries.begin(), oldest_end, entries.end());
    for (auto it = entries.begin(); it != oldest_end; ++it) table.erase(it->second);
  }
}

template <class Table>
void keep_shares(Table& table, std::size_t& check_at) {
  // A table that shrank since brings its next count nearer.
  check_at = std::min(check_at, table.size() + kReplyRoutesPerPeer / 2);
  if (table.size() <= check_at) return;
  keep_each_peers_share(table);
  check_at = table.size() + kReplyRoutesPerPeer / 2;
}

}  // namespace

void prune_reply_routes(ReplyRoutes& routes, Clock::Instant now) {
  for (std::size_t m = 0; m < kRouteMapCount; ++m) {
    keep_shares(routes.maps[m], routes.count_check_at[m]);
    keep_shares(routes.streams[m], routes.stream_check_at[m]);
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
