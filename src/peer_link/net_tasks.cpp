#include "peer_link/net_tasks.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <deque>
#include <exception>
#include <future>

#include "common/switches.hpp"
#include "common/text.hpp"
#include "peer_link/listener.hpp"
#include "peer_link/net_trace.hpp"

namespace pondrel::peer_link {

namespace {

const log::Logger kCoreLog("pondrel::core");


asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// A user's connect that waits for the link it found to end dials only while
// the core's share is the one it was asked under: a new share clears the
// table, which ends that link, and must not bring a link of the old share
// back.
void wait_under_this_share(ConnectRequest& req, const std::shared_ptr<NetState>& net) {
  req.outlast_ending_link = net->stop;
  req.still_asked = [weak = std::weak_ptr<NetState>(net), key = net->share_credentials->snapshot().group_key] {
    auto state = weak.lock();
    return state && state->share_credentials->snapshot().group_key == key;
  };
}

// The table, held by what owns it.
std::shared_ptr<PeerTable> peer_table_of(const std::shared_ptr<NetState>& net) {
  return std::shared_ptr<PeerTable>(net, &net->peer_table);
}

// The context travels into the coroutine by value, so nothing it uses
// lives in the caller's frame.
asio::awaitable<void> dial_bulk(BulkContext ctx, SocketAddr addr) { co_await connect_bulk_channel(ctx, addr); }

}  // namespace

void hand_events_to(ConnectionInputs& in, channel::Sender<CoreEvent> events) {
  // An unbounded queue (a peer that is not a core keeps its events so) has
  // room for everyone.
  if (events.capacity() == 0) {
    in.events = [events](PeerEvent e) mutable {
      std::visit([&](auto&& v) { (void)events.try_send(CoreEvent(std::move(v))); }, std::move(e));
    };
    in.event_room = nullptr;
    return;
  }
  // This link's events still in the queue, each as the count of events the
  // core will have taken once it has taken that one, oldest first. Only the
  // link's own task touches it: it emits and waits one step after another.
  auto queued = std::make_shared<std::deque<std::uint64_t>>();
  in.events = [events, queued](PeerEvent e) mutable {
    std::uint64_t through = 0;
    std::visit(
        [&](auto&& v) {
          if (events.try_send_counted(CoreEvent(std::move(v)), through).ok()) queued->push_back(through);
        },
        std::move(e));
  };
  in.event_room = [events, queued]() mutable -> asio::awaitable<void> {
    for (;;) {
      const std::uint64_t taken = events.taken_count();
      while (!queued->empty() && queued->front() <= taken) queued->pop_front();
      if (queued->size() < kLinkEventShare) break;
      if (!co_await events.async_wait_taken(queued->front())) co_return;
    }
    (void)co_await events.async_wait_room(kCoreEventRoomKept + 1);
  };
}

RouteContext route_context(NetState& net) {
  RouteContext ctx;
  ctx.peers = &net.peer_table;
  ctx.reach = &net.reach;
  ctx.local_device_id = net.local_device_id;
  ctx.listen_port = &net.listen_port;
  ctx.origin_seq = &net.origin_seq;
  ctx.qos = &net.qos;
  ctx.probe_local_address = net.probe_local_address;
  ctx.bulk_switch = switches::bulk_clipboard_enabled();
  if (ctx.bulk_switch)
    ctx.open_bulk_channel = [n = &net](SocketAddr addr) { return dial_bulk(bulk_context(*n), addr); };
  return ctx;
}

BulkContext bulk_context(NetState& net) {
  BulkContext ctx;
  ctx.peers = &net.peer_table;
  ctx.local_device_id = net.local_device_id;
  ctx.incoming = net.incoming;
  ctx.stop = net.stop;
  ctx.qos = &net.qos;
  ctx.keep_alive = net.weak_from_this().lock();
  return ctx;
}

std::shared_ptr<RelayLanes> relay_lanes(const std::shared_ptr<NetState>& net) {
  std::lock_guard lock(net->relay_mutex);
  if (!net->relay) net->relay = std::make_shared<RelayLanes>(net->executor, net);
  return net->relay;
}

ConnectionFactory connection_factory(std::shared_ptr<NetState> net) {
  return [net](asio::ip::tcp::socket socket, SocketAddr raw, Role role, std::string share_name, crypto::Key key) {
    ConnectionInputs in(std::move(socket));
    in.raw_addr = raw;
    in.role = role;
    in.local_device_id = net->local_device_id;
    in.machine_name = net->machine_name;
    in.share_name = std::move(share_name);
    in.group_key = key;
    in.listen_port = net->listen_port.load();
    in.peer_count = net->peer_table.peer_count();
    in.peers = &net->peer_table;
    in.incoming = net->incoming;
    hand_events_to(in, net->event_sender);
    in.routed_seen = &net->routed_seen;
    in.newest_moves = &net->newest_moves;
    in.input_order = &net->input_order;
    in.reach = &net->reach;
    in.relay = relay_lanes(net);
    in.stall = net->stall;
    in.stop = net->stop;
    in.qos = &net->qos;
    in.keep_alive = net;
    return in;
  };
}

asio::awaitable<Result<std::uint16_t>> run_tcp_server(std::shared_ptr<NetState> net) {
  auto ex = co_await asio::this_coro::executor;
  const auto candidates = default_port_range(listen_base(net->configured_port));
  auto bound = bind_first_free(ex, candidates);
  if (!bound) {
    if (!bound.error().problem.context.empty())
      net->event_sender.try_send(NetProblem{bound.error().problem.context, bound.error().problem.detail});
    co_return unexpected(bound.error().error);
  }
  const std::uint16_t port = bound->port;
  net->listen_port.store(port);
  net->event_sender.try_send(Listening{port});
  net_log().info("TCP server listening on port {}", port);
  auto make = connection_factory(net);
  auto on_accepted = [net, make, port](asio::ip::tcp::socket socket, SocketAddr raw) {
    auto creds = net->share_credentials->snapshot();
    if (is_ascii_blank(creds.share_name)) {
      net_log().debug("Rejected peer {} because local share name is not configured", raw.to_string());
      return;  // the socket closes here
    }
    const bool remembered = net->remembered_address && net->remembered_address(raw);
    auto slot = net->handshake_slots.take(raw, remembered);
    if (!slot) {
      const bool per_address = slot.error().why == HandshakeSlots::Refusal::FromThisAddress;
      net_log().warn_limited("[net:handshake] refusing connection from {}: {} handshakes in progress{} (the limit)",
                             raw.to_string(), slot.error().limit, per_address ? " from this address" : "");
      return;  // the socket closes here, before any byte is exchanged
    }
    if (slot->displaced)
      net_log().warn_limited(
          "[net:handshake] closing the oldest pending connection from {} for one from {}: handshake table full",
          slot->displaced->to_string(), raw.to_string());
    auto in = make(std::move(socket), raw, Role::Server, creds.share_name, creds.group_key);
    in.listen_port = port;
    in.handshake_slot = std::move(slot->slot);
    spawn_connection(std::move(in));
  };
  asio::co_spawn(ex, run_accept_loop(std::move(bound->acceptor), net->stop, on_accepted), asio::detached);
  co_return port;
}

void start_tcp_server_task(std::shared_ptr<NetState> net) {
  if (!net->executor) return;  // no runtime (tests of the main task alone)
  asio::co_spawn(net->executor, run_tcp_server(net), [](std::exception_ptr ex, Result<std::uint16_t> r) {
    if (ex)
      kCoreLog.error("[core] server error: {}", "server task failed");
    else if (r)
      kCoreLog.info("[core] server on port {}", *r);
    else
      kCoreLog.error("[core] server error: {}", r.error().text);
  });
}

asio::awaitable<Result<void>> connect_to_address(std::shared_ptr<NetState> net, SocketAddr addr,
                                                 std::chrono::milliseconds limit, bool user) {
  auto creds = net->share_credentials->current_share_credentials();
  if (!creds) co_return fail(ErrorKind::NotConnected, "share name is not configured");
  ConnectRequest req{addr, creds->share_name, creds->password, limit, user, {}, {}};
  if (user) wait_under_this_share(req, net);
  // Arguments of a co_await are named locals: g++ 12 can destroy a
  // non-trivial temporary there twice.
  auto make = connection_factory(net);
  auto peers = peer_table_of(net);
  auto r = co_await connect_peer(std::move(req), std::move(peers), std::move(make));
  co_return r;
}

asio::awaitable<Result<void>> auto_connect_candidate(std::shared_ptr<NetState> net, std::string share_name,
                                                     std::optional<std::string> password, SocketAddr addr,
                                                     bool user) {
  // Logged as a user's connect either way.
  ConnectRequest req{addr, std::move(share_name), std::move(password), kUserConnectLimit, true, {}, {}};
  if (user) wait_under_this_share(req, net);
  auto make = connection_factory(net);
  auto peers = peer_table_of(net);
  auto r = co_await connect_peer(std::move(req), std::move(peers), std::move(make));
  co_return r;
}

void spawn_deliver(std::shared_ptr<NetState> net, SocketAddr addr, wire::Message m, std::chrono::milliseconds delay) {
  if (!net->executor) return;  // no runtime (tests of the main task alone)
  asio::co_spawn(
      net->executor,
      [net, addr, m = std::move(m), delay]() -> asio::awaitable<void> {
        co_await sleep_for(delay);
        auto ctx = route_context(*net);
        co_await deliver_to_peer(ctx, addr, m);
      },
      asio::detached);
}

void spawn_broadcast(std::shared_ptr<NetState> net, wire::Message m, std::chrono::milliseconds delay) {
  if (!net->executor) return;  // no runtime (tests of the main task alone)
  asio::co_spawn(
      net->executor,
      [net, m = std::move(m), delay]() -> asio::awaitable<void> {
        co_await sleep_for(delay);
        auto ctx = route_context(*net);
        co_await broadcast_message(ctx, m);
      },
      asio::detached);
}

void spawn_route(std::shared_ptr<NetState> net, SocketAddr addr, wire::Message m, std::optional<std::string> target) {
  if (!net->executor) return;  // no runtime (tests of the main task alone)
  asio::co_spawn(
      net->executor,
      [net, addr, m = std::move(m), target = std::move(target)]() -> asio::awaitable<void> {
        auto ctx = route_context(*net);
        co_await route_message(ctx, addr, m, target);
      },
      asio::detached);
}

namespace {

// How often a waiting thread looks at the core-running flag.
constexpr std::chrono::milliseconds kStopPoll{50};

// A runtime that is gone breaks the promise behind the future; the step is
// then abandoned.
template <class F>
void run_and_wait(const std::shared_ptr<NetState>& net, F make_task) {
  if (!net->executor) return;
  auto done = asio::co_spawn(net->executor, make_task(), asio::use_future);
  try {
    done.get();
  } catch (const std::exception&) {
  }
}

// The task holds everything it uses by value, so the caller may stop
// waiting for it.
Result<void> connect_and_wait(const std::shared_ptr<NetState>& net, asio::awaitable<Result<void>> task,
                              const std::atomic<bool>& running) {
  if (!net->executor) return fail(ErrorKind::NotConnected, "no runtime");
  auto done = asio::co_spawn(net->executor, std::move(task), asio::use_future);
  while (done.wait_for(kStopPoll) != std::future_status::ready)
    if (!running.load()) return fail(ErrorKind::Interrupted, "core stopped");
  try {
    return done.get();
  } catch (const std::exception& e) {
    return fail(ErrorKind::Other, e.what());
  }
}

}  // namespace

void route_message_blocking(const std::shared_ptr<NetState>& net, const SocketAddr& addr, const wire::Message& m,
                            std::optional<std::string> target) {
  run_and_wait(net, [&]() -> asio::awaitable<void> {
    auto ctx = route_context(*net);
    co_await route_message(ctx, addr, m, std::move(target));
  });
}

void broadcast_message_blocking(const std::shared_ptr<NetState>& net, const wire::Message& m) {
  run_and_wait(net, [&]() -> asio::awaitable<void> {
    auto ctx = route_context(*net);
    co_await broadcast_message(ctx, m);
  });
}

void enqueue_outbound_blocking(const std::shared_ptr<NetState>& net, const SocketAddr& addr, const wire::Message& m) {
  run_and_wait(net, [&]() -> asio::awaitable<void> {
    auto ctx = route_context(*net);
    co_await enqueue_outbound(ctx, addr, m);
  });
}

Result<void> connect_blocking(const std::shared_ptr<NetState>& net, SocketAddr addr,
                              const std::atomic<bool>& running) {
  return connect_and_wait(net, connect_to_address(net, addr, kDiscoveryConnectLimit, false), running);
}

Result<void> auto_connect_candidate_blocking(const std::shared_ptr<NetState>& net, std::string share_name,
                                             std::optional<std::string> password, SocketAddr addr,
                                             const std::atomic<bool>& running) {
  return connect_and_wait(
      net, auto_connect_candidate(net, std::move(share_name), std::move(password), addr, false), running);
}

bool peer_address_connected(const NetState& net, const SocketAddr& addr) { return net.peer_table.contains(addr); }

bool peer_device_connected(const NetState& net, const std::string& device_id) {
  return net.peer_table.has_device(device_id);
}

}  // namespace pondrel::peer_link
