#pragma once
// Where to dial a core that announced itself: the addresses tried in order
// for one announcement.
#include <optional>
#include <vector>

#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::discovery {

inline constexpr std::size_t kMaxCandidates = 10;

// An address another machine could reach: not unspecified, not loopback.
bool usable_ip(const SocketAddr& addr);

// The datagram's source IP with the announced port when the source is
// usable; else the announced address when it is usable; else the source IP
// with the announced port (loopback LANs end here).
SocketAddr base_address(const SocketAddr& source, const SocketAddr& announced);

// The base address, then the base IP with each announced port, at most ten;
// port 0, this core's own address and repeats are left out.
std::vector<SocketAddr> candidate_addresses(const SocketAddr& source, const wire::Discovery& announcement,
                                            const std::optional<SocketAddr>& self);

// "[a, b]" as the log shows a list.
std::string describe_addresses(const std::vector<SocketAddr>& addrs);

}  // namespace pondrel::discovery
