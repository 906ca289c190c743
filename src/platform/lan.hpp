#pragma once
// The machine's view of its LAN: which local address the system would use
// to reach other machines, and where discovery announcements go. On a Mac
// the probe is a UDP "connect" (no datagram sent) to well-known addresses.
#include <optional>
#include <string>
#include <vector>

namespace pondrel::platform {

// The local IP address as text, or nothing when no probe target is reachable.
std::optional<std::string> probe_local_address();

// Where LAN announcements are sent, as IP address texts.
struct DiscoveryTargets {
  std::vector<std::string> broadcasts;
  std::optional<std::string> multicast_group;
};
DiscoveryTargets discovery_targets();

}  // namespace pondrel::platform
