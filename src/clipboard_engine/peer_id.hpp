#pragma once
// Who sent a clipboard message, as the reply routes name the peer its
// answers go back to: the link's address and the device id its hello gave.
// The engine keeps per peer what a peer can make it spend (its file sends,
// the bytes its chunks queue where nobody reads them) and ends it when that
// peer's link ends; a whole-batch request replaces only the sends of the
// peer that asked.
//
// A message whose sender is not known comes from the default PeerId (no
// address, no device id): such messages share one peer's bounds, and no
// move report of theirs deletes anything.
//
// A peer's large transfers come over a second connection of its link,
// whose messages carry the link's address but no device id; what a link's
// end lets go of, and what its chunks are charged to, goes by same_link.
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/socket_addr.hpp"

namespace pondrel::clipboard_engine {

struct PeerId {
  SocketAddr addr{};
  std::optional<std::string> device_id;
  auto operator<=>(const PeerId&) const = default;
  bool operator==(const PeerId&) const = default;
};

struct PeerIdHash {
  std::size_t operator()(const PeerId& p) const noexcept {
    const std::size_t a = std::hash<SocketAddr>{}(p.addr);
    return p.device_id ? a * 31 + std::hash<std::string>{}(*p.device_id) : a;
  }
};

// Whether both came over one link: the same address, and the same device
// id wherever both name one.
bool same_link(const PeerId& a, const PeerId& b);

// For log lines: "<device id>@<address>", or the address alone; whatever
// the peer chose as its device id shows escaped.
std::string peer_text(const PeerId& peer);

}  // namespace pondrel::clipboard_engine
