#include "discovery/remembered.hpp"

#include <algorithm>

#include "discovery/ports.hpp"

namespace pondrel::discovery {

namespace {

bool same_ip(const SocketAddr& a, const SocketAddr& b) { return a.is_v6 == b.is_v6 && a.ip == b.ip; }

}  // namespace

std::vector<RememberedTarget> remembered_peer_targets(const std::vector<config::KnownPeer>& known) {
  std::vector<RememberedTarget> out;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const auto& entry = known[i];
    const bool seen = std::any_of(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(i), [&](const auto& e) {
      return same_ip(e.addr, entry.addr) && e.device_id == entry.device_id;
    });
    if (seen) continue;
    for (std::uint16_t port : discovery_port_list(entry.addr.port)) {
      SocketAddr addr = entry.addr;
      addr.port = port;
      const bool listed = std::any_of(out.begin(), out.end(), [&](const RememberedTarget& t) {
        return t.addr == addr && t.device_id == entry.device_id;
      });
      if (!listed) out.push_back({addr, entry.device_id, entry.credential});
    }
  }
  return out;
}

}  // namespace pondrel::discovery
