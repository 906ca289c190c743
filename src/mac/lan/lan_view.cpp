#include "mac/lan/lan_view.hpp"

namespace pondrel::mac::lan {

std::optional<std::string> probe_local_address() { return platform::probe_local_address(); }

DiscoveryTargets discovery_targets(std::string_view announced_ip) {
  return platform::discovery_targets(announced_ip);
}

bool discovery_port_shared() { return platform::discovery_port_shared(); }

}  // namespace pondrel::mac::lan
