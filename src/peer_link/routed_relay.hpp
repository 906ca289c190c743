#pragma once
// What a connection does with a Routed envelope it reads: drop it, relay it
// to the other peers, deliver what it carries here, or both.
#include <cstdint>
#include <optional>
#include <string>

#include "peer_link/newest_moves.hpp"
#include "peer_link/routed_seen.hpp"
#include "wire/message.hpp"
#include "wire/routed.hpp"

namespace pondrel::peer_link {

// Kinds that may travel to every core.
bool is_broadcastable(const wire::Message& m);

struct RoutedHandling {
  enum class Drop {
    None,
    OwnEnvelope,
    Duplicate,
    OriginTooLong,
    Undecodable,
    NonRelayableBroadcast,
    TtlSpent,
    OlderMove,  // a pointer move for this core older than one it took (newest_moves.hpp)
  };
  Drop drop = Drop::None;
  std::optional<wire::Message> inner;     // decoded payload (also for the non-relayable warning)
  std::optional<wire::Routed> relay;      // the envelope to pass on, ttl already lowered
  bool deliver = false;
};

// How an envelope's copies travel (envelope_ways.hpp): a piece of a stream
// for one machine takes one way; everything else, every way.
Copies copies_of(const wire::Routed& env);

// The received ttl is capped at the 16 any sender starts with, so a peer
// cannot make an envelope circle longer than ours would. `moves`: the
// newest move taken from each origin; none: every move is taken.
RoutedHandling handle_routed(const wire::Routed& env, const std::string& local_device_id, RoutedSeen& seen,
                             RoutedSeen::Instant now, NewestMoves* moves = nullptr);

}  // namespace pondrel::peer_link
