#pragma once
// The peers of the layout that discovery dials again while they are not
// connected: each remembered address tried on its own port and the default
// ports, with the credential stored for it.
#include <optional>
#include <string>
#include <vector>

#include "common/socket_addr.hpp"
#include "config/peer_credentials.hpp"

namespace pondrel::discovery {

struct RememberedTarget {
  SocketAddr addr;
  std::optional<std::string> device_id;
  std::optional<config::PeerCredential> credential;
  bool operator==(const RememberedTarget&) const = default;
};

// In known-peer order; an entry whose IP and device id an earlier entry had
// is skipped, and an address with a device id already listed is not listed
// twice.
std::vector<RememberedTarget> remembered_peer_targets(const std::vector<config::KnownPeer>& known);

}  // namespace pondrel::discovery
