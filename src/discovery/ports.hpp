#pragma once
// The ports a core may listen on, as announced and as dialled.
#include <cstdint>
#include <vector>

namespace pondrel::discovery {

inline constexpr std::uint16_t kDiscoveryPort = 19876;
inline constexpr std::uint16_t kFirstDefaultPort = 19877;
inline constexpr std::size_t kMaxPorts = 10;

// The given port first (unless 0), then 19877, 19878, ... each once, at most
// ten in all.
std::vector<std::uint16_t> discovery_port_list(std::uint16_t port);

}  // namespace pondrel::discovery
