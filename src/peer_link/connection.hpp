#pragma once
// One TCP connection between two cores, from the first byte to the last:
// the handshake (handshake.hpp), registration in the peer table (one connection per machine), the initial
// ScreenInfo, the writer, and the read loop that hands envelopes for other
// peers to the relay lanes (waiting for another peer only to pace relayed
// clipboard data to one that takes it slower), raises events and hands
// every message to the core.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/random.hpp"
#include "common/socket_addr.hpp"
#include "common/stall_watch.hpp"
#include "crypto/key.hpp"
#include "peer_link/handshake_slots.hpp"
#include "peer_link/incoming_outlet.hpp"
#include "peer_link/input_order.hpp"
#include "peer_link/link_timings.hpp"
#include "peer_link/newest_moves.hpp"
#include "peer_link/outbound_queue.hpp"
#include "peer_link/peer_events.hpp"
#include "peer_link/peer_table.hpp"
#include "peer_link/reach.hpp"
#include "peer_link/relay_lanes.hpp"
#include "peer_link/routed_seen.hpp"
#include "wire/incoming.hpp"

namespace pondrel::peer_link {

using IncomingSender = channel::Sender<wire::IncomingPeerMessage>;

enum class Role { Client, Server };
std::string_view role_text(Role r);

struct ConnectionInputs {
  explicit ConnectionInputs(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  asio::ip::tcp::socket socket;
  SocketAddr raw_addr;  // as connected or accepted
  Role role = Role::Client;
  std::string local_device_id;
  std::string machine_name;
  std::string share_name;  // the group id
  crypto::Key group_key;
  std::uint16_t listen_port = 0;
  std::uint32_t peer_count = 0;
  PeerTable* peers = nullptr;
  IncomingOutlet incoming;
  PeerEventSink events;
  // Waits while the core's event queue has no room for a peer's message
  // (peer_events.hpp); none: never waits.
  std::function<asio::awaitable<void>()> event_room;
  RoutedSeen* routed_seen = nullptr;
  // The newest move taken from each far machine; none: every move is taken.
  NewestMoves* newest_moves = nullptr;
  // Where the core's links hand input over one at a time; none: this link
  // keeps an order of its own.
  InputOrder* input_order = nullptr;
  // What envelopes tell of the machines behind each link; none: nothing is
  // noted.
  Reach* reach = nullptr;
  // Where envelopes for other peers go; none: this core relays nothing.
  std::shared_ptr<RelayLanes> relay;
  // Whether what this link reads waited through a time this process did
  // not run; none: nothing is told.
  std::shared_ptr<StallWatch> stall;
  CancelSignal stop;
  LinkTimings timings;
  RandomSource* random = &os_random();
  QosTimes* qos = &process_qos();
  std::shared_ptr<const void> keep_alive;  // holds whatever owns the pointers above
  // An accepted connection's place among those in their handshake, given
  // back once it has authenticated (or ended).
  HandshakeSlots::Slot handshake_slot;
};

// The peer's key in the table: its IP with the port it announced (the raw
// address when it announced none).
SocketAddr canonical_peer_address(const SocketAddr& raw, std::uint16_t announced_port);

// Runs on the caller's executor, which must be a strand or a single thread:
// the reader, the writer and the loop share the socket.
asio::awaitable<Result<void>> run_peer_connection(ConnectionInputs in);

// The starters' report of a connection that ended with an error.
void report_connection_error(const SocketAddr& raw_addr, const Error& e);

}  // namespace pondrel::peer_link
