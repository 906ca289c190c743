#include "discovery/candidates.hpp"

#include <algorithm>

namespace pondrel::discovery {

bool usable_ip(const SocketAddr& addr) { return !addr.is_unspecified() && !addr.is_loopback(); }

namespace {

SocketAddr with_port(SocketAddr addr, std::uint16_t port) {
  addr.port = port;
  return addr;
}

}  // namespace

SocketAddr base_address(const SocketAddr& source, const SocketAddr& announced) {
  if (usable_ip(source)) return with_port(source, announced.port);
  if (usable_ip(announced)) return announced;
  return with_port(source, announced.port);
}

std::vector<SocketAddr> candidate_addresses(const SocketAddr& source, const wire::Discovery& announcement,
                                            const std::optional<SocketAddr>& self) {
  std::vector<SocketAddr> out;
  auto add = [&](const SocketAddr& a) {
    if (out.size() >= kMaxCandidates || a.port == 0 || (self && a == *self)) return;
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  };
  const SocketAddr base = base_address(source, announcement.addr);
  add(base);
  for (std::uint16_t port : announcement.ports) add(with_port(base, port));
  return out;
}

std::string describe_addresses(const std::vector<SocketAddr>& addrs) {
  std::string out = "[";
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    if (i > 0) out += ", ";
    out += addrs[i].to_string();
  }
  return out + "]";
}

}  // namespace pondrel::discovery
