#pragma once
// What a connection does with a Routed envelope it reads: drop it, relay it
// to the other peers, deliver what it carries here, or both.
#include <cstdint>
#include <optional>
#include <string>

#include "net/message.hpp"
#include "net/routed.hpp"
#include "net/routed_seen.hpp"

namespace pondrel::net {

// Kinds that may travel to every core.
bool is_broadcastable(const Message& m);

struct RoutedHandling {
  enum class Drop { None, OwnEnvelope, Duplicate, OriginTooLong, Undecodable, NonRelayableBroadcast, TtlSpent };
  Drop drop = Drop::None;
  std::optional<Message> inner;     // decoded payload (also for the non-relayable warning)
  std::optional<Routed> relay;      // the envelope to pass on, ttl already lowered
  bool deliver = false;
};

// The received ttl is capped at the 16 any sender starts with, so a peer
// cannot make an envelope circle longer than ours would.
RoutedHandling handle_routed(const Routed& env, const std::string& local_device_id, RoutedSeen& seen,
                             RoutedSeen::Instant now);

}  // namespace pondrel::net
