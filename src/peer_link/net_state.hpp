#pragma once
// The core's shared network state: local identity and ports, the channels
// into the core, and the table of connected peers. One per core, made by
// start-up and shared by reference count with every network task.
#include <asio/any_io_executor.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/socket_addr.hpp"
#include "common/stall_watch.hpp"
#include "crypto/share_credentials.hpp"
#include "peer_link/core_event.hpp"
#include "peer_link/handshake_slots.hpp"
#include "peer_link/incoming_outlet.hpp"
#include "peer_link/input_order.hpp"
#include "peer_link/newest_moves.hpp"
#include "peer_link/outbound_queue.hpp"
#include "peer_link/peer_table.hpp"
#include "peer_link/reach.hpp"
#include "peer_link/relay_lanes.hpp"
#include "peer_link/routed_seen.hpp"
#include "wire/incoming.hpp"

namespace pondrel::peer_link {

inline constexpr std::uint16_t kDefaultListenPort = 19877;

// A receiver parked until its one consumer takes it out.
template <class T>
class ParkedReceiver {
 public:
  explicit ParkedReceiver(channel::Receiver<T> r) : receiver_(std::move(r)) {}
  std::optional<channel::Receiver<T>> take() {
    std::lock_guard lock(mutex_);
    std::optional<channel::Receiver<T>> out = std::move(receiver_);
    receiver_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<channel::Receiver<T>> receiver_;
};

// The ways into the core, made by start-up and handed to NetState.
struct CoreChannels {
  channel::Sender<CoreEvent> event_sender;
  channel::Receiver<CoreEvent> event_receiver;
  IncomingOutlet incoming;
};

struct NetState : std::enable_shared_from_this<NetState> {
  NetState(std::string device_id, std::string name, CoreChannels channels,
           std::shared_ptr<crypto::ShareCredentialsStore> credentials, CancelSignal clipboard_stop_signal,
           std::uint64_t first_origin_seq)
      : local_device_id(std::move(device_id)),
        machine_name(std::move(name)),
        event_sender(std::move(channels.event_sender)),
        incoming(std::move(channels.incoming)),
        share_credentials(std::move(credentials)),
        parked_events(std::move(channels.event_receiver)),
        clipboard_stop(std::move(clipboard_stop_signal)),
        origin_seq(first_origin_seq) {}

  const std::string local_device_id;
  const std::string machine_name;
  channel::Sender<CoreEvent> event_sender;
  // Where every connection hands what it reads.
  IncomingOutlet incoming;
  // Read at each use, so a changed share name applies to the next connection.
  std::shared_ptr<crypto::ShareCredentialsStore> share_credentials;
  ParkedReceiver<CoreEvent> parked_events;
  // Fired at core stop; the clipboard engine watches its copy.
  CancelSignal clipboard_stop;
  PeerTable peer_table;
  std::atomic<std::uint64_t> origin_seq;
  const std::uint16_t configured_port = kDefaultListenPort;
  std::atomic<std::uint16_t> listen_port{0};
  // Envelopes already delivered or relayed, shared by every connection.
  RoutedSeen routed_seen;
  // The newest pointer move taken from each far machine.
  NewestMoves newest_moves;
  // Where every link hands input to the core, one at a time.
  InputOrder input_order;
  // The machines not linked here that links still reach (reach.hpp).
  Reach reach;
  // What this core relays for its peers, kept per peer (relay_lanes.hpp);
  // made by relay_lanes() (net_tasks.hpp) for the first link, as its lanes
  // hold this state weakly. Guarded by relay_mutex.
  std::mutex relay_mutex;
  std::shared_ptr<RelayLanes> relay;
  // Accepted connections still in their handshake.
  HandshakeSlots handshake_slots;
  // What every outbound queue of this core shares: throttling and the
  // count of moves let go of.
  QosTimes qos;
  // Whether input that links read waited through a time this process did
  // not run; set at start-up, none in a network without a core (nothing is
  // told then).
  std::shared_ptr<StallWatch> stall;
  // Set at core stop: the accept loop and every connection end.
  CancelSignal stop;
  // The core's runtime, where network tasks are spawned; set before the
  // first task starts.
  asio::any_io_executor executor;
  // The LAN view's local address, which envelopes name this machine by; set
  // with the executor.
  std::function<std::optional<std::string>()> probe_local_address;
  // Whether an address (its port aside) is a remembered peer's, whose
  // connections a full handshake table makes room for; set with the
  // executor. None: no address is.
  std::function<bool(const SocketAddr&)> remembered_address;
};

// The envelope counter's start: Unix milliseconds times 65536, plus 1, so
// envelopes of a restarted core never repeat the last run's numbers.
constexpr std::uint64_t first_origin_seq(std::uint64_t unix_ms) { return unix_ms * 65536 + 1; }

}  // namespace pondrel::peer_link
