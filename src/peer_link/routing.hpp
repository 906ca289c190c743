#pragma once
// How every producer of peer messages sends: to one peer on its own
// connection, to a device reachable only through other cores (inside a
// Routed envelope that they relay), or to every core of the share. Nothing
// is reported back: a message that cannot be delivered is logged and lost.
//
// Entry points for the other parts of the core:
//   route_message     input routing and clipboard replies (one peer or device)
//   broadcast_message offers, layout, screen and device state (every core)
//   ..._hops          where those two send, for a caller that sends later
//   deliver_to_peer   one connected peer, no relaying (greetings, replies)
//   enqueue_outbound  the input fast path, once per peer address
//   ..._here          the same for input from a plain thread
#include <asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/socket_addr.hpp"
#include "peer_link/outbound_queue.hpp"
#include "peer_link/peer_table.hpp"
#include "peer_link/reach.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

// What routing borrows from the network state.
struct RouteContext {
  PeerTable* peers = nullptr;
  // The machines links still reach and the ways to them; none: any linked
  // peer may reach any.
  Reach* reach = nullptr;
  std::string local_device_id;
  const std::atomic<std::uint16_t>* listen_port = nullptr;
  std::atomic<std::uint64_t>* origin_seq = nullptr;
  QosTimes* qos = &process_qos();
  bool bulk_switch = false;
  // Dials the peer's bulk channel when it should have one (a no-op
  // otherwise); routing waits for the attempt, whatever its outcome.
  std::function<asio::awaitable<void>(SocketAddr)> open_bulk_channel;
  // The local address for envelopes; "127.0.0.1" when empty.
  std::function<std::optional<std::string>()> probe_local_address;
};

// Marks large clipboard transfers in the entry and tells whether the message
// belongs on the bulk channel (only ever true with the bulk switch on).
bool mark_and_test_bulk(PeerEntry& entry, const wire::Message& m, bool bulk_switch);

wire::Routed wrap_for_route(const RouteContext& ctx, const wire::Message& m, std::optional<std::string> target);

// One peer that a message goes to on its own connection, and what that
// peer gets: the message itself, or the envelope that carries it.
struct Hop {
  SocketAddr to;
  wire::Message message;
};

// Where route_message and broadcast_message send a message, worked out at
// once, without sending or waiting: to its peer, an envelope along its ways
// (envelope_ways.hpp), or nowhere (with their lines). A stream's envelope
// for a far machine is one hop to the machine's own address: it takes its
// stream's way only as it goes (deliver_hop), so what waits for a far
// machine waits apart from what waits for the peer that is its way now. Realtime input is not
// told apart here: it takes enqueue_outbound's way to a direct peer.
std::vector<Hop> route_hops(const RouteContext& ctx, const SocketAddr& addr, wire::Message m,
                            std::optional<std::string> target_device_id = std::nullopt);
std::vector<Hop> broadcast_hops(const RouteContext& ctx, const wire::Message& m);
// Whether the peer is reached: on its own link, or, for a device that is
// not linked here, through a link that still reaches it (reach.hpp).
bool has_route(const RouteContext& ctx, const SocketAddr& addr, const std::optional<std::string>& target_device_id);

asio::awaitable<void> route_message(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                                    std::optional<std::string> target_device_id = std::nullopt);
// The same for a message the caller gives up: sent straight to its peer, it
// goes onto the bulk queue as it is rather than as a copy.
asio::awaitable<void> route_message(const RouteContext& ctx, const SocketAddr& addr, wire::Message&& m,
                                    std::optional<std::string> target_device_id = std::nullopt);
asio::awaitable<void> broadcast_message(const RouteContext& ctx, const wire::Message& m);
// Sends a hop that route_hops or broadcast_hops worked out, at once or
// later: as deliver_to_peer, but a stream's envelope for a far machine takes
// its stream's way as it goes, and leaves a way that stops answering while
// it waits for room there (another way answering); with no way left it is
// dropped. What a stopped way holds of a stream is lost to its machine,
// which finds the stream short at its end and asks again.
asio::awaitable<void> deliver_hop(const RouteContext& ctx, SocketAddr to, wire::Message&& m);
asio::awaitable<void> deliver_to_peer(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m);
asio::awaitable<void> deliver_to_peer(const RouteContext& ctx, const SocketAddr& addr, wire::Message&& m);
asio::awaitable<void> enqueue_outbound(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m);

// route_message and enqueue_outbound for realtime input, run on the calling
// plain thread: the message goes onto the peer's queue from there, with no
// task and no wait on the runtime (the queue is safe to share); the thread
// blocks where a task would wait. false, and nothing done, for any other
// message, which must take the asynchronous way.
bool route_input_here(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                      std::optional<std::string> target_device_id);
bool enqueue_outbound_here(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m);
// route_input_here for a pointer move, only where it never waits (straight
// to its peer, or dropped for want of a route); false, and nothing done,
// for anything else, such as a move that travels enveloped.
bool route_move_at_once(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                        const std::optional<std::string>& target_device_id);

}  // namespace pondrel::peer_link
