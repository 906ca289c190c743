#pragma once
// Where an envelope goes: the one place that decides it, for the core that
// sends it and for every core that relays it (reach.hpp names the words).
// - For every core (no target): every linked peer but the link it came on.
// - For a machine linked here: that link alone.
// - For a far machine that links know of: a stream's pieces (clipboard
//   data) take the one way its stream takes, so they come in the order they
//   left and only once; everything else (input, control, requests, offers:
//   small, and each a thing the machine waits for) takes every way to it,
//   so one way that stops or a peer that lies about its ways keeps nothing
//   from it. The machine drops every copy but the first.
// - For a far machine no link but the one it came on knows of: every linked
//   peer but that one, as the machine may be anywhere.
// Never back over the link it came on.
//
// What a caller may rely on: the addresses are linked peers' at the time
// of the call, each once; no lock is held when it returns.
#include <optional>
#include <string>
#include <vector>

#include "common/socket_addr.hpp"
#include "peer_link/peer_table.hpp"
#include "peer_link/reach.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

// `inner` is what the envelope carries; `from`, the link it came on (none
// at its origin). Without a reach table any linked peer may reach any
// machine.
std::vector<SocketAddr> envelope_ways(const PeerTable& peers, Reach* reach, const std::optional<std::string>& target,
                                      const wire::Message& inner, const std::optional<SocketAddr>& from = std::nullopt);

}  // namespace pondrel::peer_link
