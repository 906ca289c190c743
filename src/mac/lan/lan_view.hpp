#pragma once
// The machine's view of its LAN for the code above the mac layer: the local
// address other machines reach this one at (which relay envelopes name and
// discovery announces), where discovery announcements go, and whether the
// discovery port is this process's alone. Answers come from the system at
// each call; nothing is cached.
#include <optional>
#include <string>
#include <string_view>

#include "platform/lan.hpp"

namespace pondrel::mac::lan {

// The local IP address as text, or nothing when no probe target is reachable.
std::optional<std::string> probe_local_address();

// Broadcast addresses and the multicast group, when there is one, for an
// announcement that carries announced_ip.
using DiscoveryTargets = platform::DiscoveryTargets;
DiscoveryTargets discovery_targets(std::string_view announced_ip);

// Whether other processes of this host may bind the discovery port too.
bool discovery_port_shared();

}  // namespace pondrel::mac::lan
