#pragma once
// The second connection to a peer for large clipboard transfers, so a long
// stream of chunks never sits between the pointer and the screen it moves
// on. The core that dialled the primary connection dials it too; once up it
// carries clipboard data both ways. When it stalls or closes, what is still
// queued for it moves, in order, to the primary connection: clipboard data
// is slowed down by a failure, never lost.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/random.hpp"
#include "common/socket_addr.hpp"
#include "crypto/key.hpp"
#include "peer_link/bulk_marks.hpp"
#include "peer_link/link_io.hpp"
#include "peer_link/link_timings.hpp"
#include "peer_link/outbound_queue.hpp"
#include "peer_link/peer_table.hpp"
#include "wire/frame.hpp"
#include "wire/incoming.hpp"

namespace pondrel::peer_link {

// Process-wide, shared by dialled and accepted channels; the first is 1.
std::uint64_t next_bulk_channel_id();

// What dialling and running bulk channels take from the network state.
struct BulkContext {
  PeerTable* peers = nullptr;
  std::string local_device_id;
  channel::Sender<wire::IncomingPeerMessage> incoming;
  CancelSignal stop;
  LinkTimings timings;
  RandomSource* random = &os_random();
  QosTimes* qos = &process_qos();
  std::shared_ptr<const void> keep_alive;  // holds whatever owns the pointers above
};

struct BulkTaskInputs {
  BulkContext ctx;
  std::shared_ptr<SocketLink> link;  // past its handshake
  OutboundReceiver queue;
  crypto::Key key;
  SocketAddr primary;  // the primary connection's canonical address
  std::uint64_t channel = 0;
};

// Dials the bulk channel of the peer at addr when this core dialled its
// primary connection and it has none; failures are logged, never raised.
asio::awaitable<void> connect_bulk_channel(const BulkContext& ctx, SocketAddr addr);

// Writes what is queued for the channel and hands what arrives on it to the
// core until the channel fails, its queue closes or the core stops.
asio::awaitable<void> run_bulk_channel(BulkTaskInputs in);

// Starts run_bulk_channel on a strand of the socket's executor.
void spawn_bulk_channel(BulkTaskInputs in);

}  // namespace pondrel::peer_link
