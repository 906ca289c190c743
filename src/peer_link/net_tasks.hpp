#pragma once
// The network's tasks as the core starts them: the TCP server with its
// accept loop and admission, outbound connects with the share's
// credentials, and the routing entry points bound to the network state.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "peer_link/bulk_channel.hpp"
#include "peer_link/connect.hpp"
#include "peer_link/net_state.hpp"
#include "peer_link/routing.hpp"

namespace pondrel::peer_link {

// Routing bound to this core's state; valid while the state lives.
RouteContext route_context(NetState& net);

// What bulk channels take from the network state.
BulkContext bulk_context(NetState& net);

// Inputs of a connection task from the network state.
ConnectionFactory connection_factory(std::shared_ptr<NetState> net);

// The state's relay lanes, made on the state's executor the first time.
std::shared_ptr<RelayLanes> relay_lanes(const std::shared_ptr<NetState>& net);

// Binds the first free port, publishes it and starts the accept loop; gives
// the port or the last bind error.
// The link's events go to the core's event queue; a peer's message waits
// for room there (peer_events.hpp), the link's own coming and going never.
void hand_events_to(ConnectionInputs& in, channel::Sender<CoreEvent> events);

asio::awaitable<Result<std::uint16_t>> run_tcp_server(std::shared_ptr<NetState> net);
// Spawns run_tcp_server on the state's executor and logs its outcome.
void start_tcp_server_task(std::shared_ptr<NetState> net);

// With the share's stored credentials; "share name is not configured" when
// there are none. `user`: a user's own connect (discovery's otherwise),
// which a link ending unseen at the address does not lose (connect.hpp).
asio::awaitable<Result<void>> connect_to_address(std::shared_ptr<NetState> net, SocketAddr addr,
                                                 std::chrono::milliseconds limit, bool user);
// With the given credentials, for discovery's remembered peers and for a
// user's own connect (`user`, as above).
asio::awaitable<Result<void>> auto_connect_candidate(std::shared_ptr<NetState> net, std::string share_name,
                                                     std::optional<std::string> password, SocketAddr addr,
                                                     bool user);

// Fire and forget on the state's executor, each with copies of what it sends.
void spawn_deliver(std::shared_ptr<NetState> net, SocketAddr addr, wire::Message m,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
void spawn_broadcast(std::shared_ptr<NetState> net, wire::Message m,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0));
void spawn_route(std::shared_ptr<NetState> net, SocketAddr addr, wire::Message m, std::optional<std::string> target);

// The one way a plain thread (the input route thread, discovery) uses the
// network: each runs its asynchronous counterpart on the runtime and waits
// for it. Without a runtime, or once the runtime is gone (the process is
// ending), the step is abandoned rather than thrown out of the thread. Never
// call them from a task of the runtime itself.
void route_message_blocking(const std::shared_ptr<NetState>& net, const SocketAddr& addr, const wire::Message& m,
                            std::optional<std::string> target);
void broadcast_message_blocking(const std::shared_ptr<NetState>& net, const wire::Message& m);
void enqueue_outbound_blocking(const std::shared_ptr<NetState>& net, const SocketAddr& addr, const wire::Message& m);
// Discovery's connects (350 ms to connect, not a user's). They stop waiting
// once `running` turns false ("core stopped"), so a stop never waits out a
// handshake; "no runtime" without one.
Result<void> connect_blocking(const std::shared_ptr<NetState>& net, SocketAddr addr,
                              const std::atomic<bool>& running);
Result<void> auto_connect_candidate_blocking(const std::shared_ptr<NetState>& net, std::string share_name,
                                             std::optional<std::string> password, SocketAddr addr,
                                             const std::atomic<bool>& running);
bool peer_address_connected(const NetState& net, const SocketAddr& addr);
bool peer_device_connected(const NetState& net, const std::string& device_id);

}  // namespace pondrel::peer_link
