#include "discovery/ports.hpp"

#include <algorithm>

namespace pondrel::discovery {

std::vector<std::uint16_t> discovery_port_list(std::uint16_t port) {
  std::vector<std::uint16_t> out;
  if (port != 0) out.push_back(port);
  for (std::uint32_t p = kFirstDefaultPort; out.size() < kMaxPorts && p <= 65535; ++p) {
    const auto candidate = static_cast<std::uint16_t>(p);
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
  }
  return out;
}

}  // namespace pondrel::discovery
