#pragma once
// The machine's view of its LAN: which local address the system would use
// to reach other machines, where discovery announcements go, and whether the
// discovery port is this process's alone. On a Mac the probe is a UDP
// "connect" (no datagram sent) to well-known addresses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pondrel::platform {

// The local IP address as text, or nothing when no probe target is reachable.
std::optional<std::string> probe_local_address();

// Where LAN announcements are sent, as IP address texts. The multicast
// group, when there is one, is also the group the discovery socket joins.
struct DiscoveryTargets {
  std::vector<std::string> broadcasts;
  std::optional<std::string> multicast_group;
};
// For an announcement that carries announced_ip (the subnet's broadcast
// address depends on it).
DiscoveryTargets discovery_targets(std::string_view announced_ip);

// Whether other processes of this host may bind the discovery port too. A
// Mac binds it alone; several simulated machines on one host share it.
bool discovery_port_shared();

}  // namespace pondrel::platform
