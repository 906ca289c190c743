#pragma once
// Where the clipboard's outgoing messages go: offers to every peer; requests,
// data and cancels to the peer their offer or transfer came from. The
// router task takes them off the engine's outbound channel as they come and
// puts each in the lane of every peer it goes to (peer_link/peer_lanes.hpp):
// it never waits for a peer, so a peer that reads nothing holds back only
// its own.
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "clipboard_engine/outgoing.hpp"
#include "clipboard_engine/stream_credit.hpp"
#include "clipboard_traffic/reply_routes.hpp"
#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "peer_link/peer_lanes.hpp"
#include "peer_link/routing.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

// Stream data comes with its credit and is bounded by it; other messages
// wait for one peer up to the bounds (256 offers, requests, cancels and
// whole texts, 8 MiB of them: far more than a user copies while a link is
// slow, little against memory).
using peer_link::LaneBounds;
using peer_link::LaneWays;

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
// The same for what the engine sends: an answer goes to the peer it names,
// whatever the routes hold under its ids; anything else as above.
ClipboardDestination route_clipboard_message(SharedReplyRoutes& routes, const clipboard_engine::Outgoing& out,
                                             Clock::Instant now);

// The peer link's ways, as the router uses them; tests stand in for it.
struct ClipboardDelivery {
  // The peers a message goes to, by its route or to every core, each with
  // what it gets; worked out at once, never waiting.
  std::function<std::vector<peer_link::Hop>(const RouteEntry&, wire::Message)> route;
  std::function<std::vector<peer_link::Hop>(wire::Message)> broadcast;
  LaneWays lanes;
};

struct OutboundRouterInputs {
  std::shared_ptr<std::atomic<bool>> running;
  channel::Receiver<clipboard_engine::Outgoing> outbound;
  std::shared_ptr<SharedReplyRoutes> routes;
  ClipboardDelivery delivery;
  // What the engine's streams take (the senders carry it): given back as
  // their data leaves the lanes.
  std::shared_ptr<clipboard_engine::StreamCredit> credit;
  // The clipboard's stop: the lanes drop what they hold, the senders'
  // waits end.
  std::optional<CancelSignal> stop;
  const Clock* clock = &system_clock();
  LaneBounds bounds;
  // A request of this machine's for which there was no way to its peer (no
  // route, or no linked peer to take it): its waiter is told at once rather
  // than after its time-out. Never waits.
  std::function<void(wire::Message)> undelivered;
};

// How many queued outbound messages the router takes in one go.
inline constexpr std::size_t kClipboardRouterBatch = 64;

// Whether the message asks a peer for data (a text, an image, a file).
bool is_clipboard_request(const wire::Message& m);

// The router task: drains the outbound channel until it closes or the
// running flag is found clear. The route lock is never held across an
// await. When it ends, however it ends, its lanes stop and the credit
// closes, so no sender is left waiting.
asio::awaitable<void> run_clipboard_outbound_router(OutboundRouterInputs in);

}  // namespace pondrel::clipboard_traffic
