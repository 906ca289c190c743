#pragma once
// Where the clipboard's outgoing messages go: offers to every peer; requests,
// data and cancels to the peer their offer or transfer came from.
#include <optional>

#include "clipboard_traffic/reply_routes.hpp"
#include "common/clock.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

struct ClipboardDestination {
  enum class Kind { Peer, Broadcast, Drop };
  Kind kind = Kind::Drop;
  std::optional<RouteEntry> peer;  // with Peer
};

// Locks the routes, prunes them, finds and updates the message's route. A
// targeted message without a route is logged (kind and ids only, limited by
// the routes' own count of such lines) and dropped.
ClipboardDestination route_clipboard_message(SharedReplyRoutes& routes, const wire::Message& message,
                                             Clock::Instant now);

}  // namespace pondrel::clipboard_traffic
