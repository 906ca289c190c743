#include "core_pair.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <chrono>

#include "crypto/share_credentials.hpp"
#include "peer_link/net_tasks.hpp"

namespace pondrel::bench {

namespace {

constexpr const char* kShare = "bench";
constexpr const char* kPassword = "bench-password";

struct DropIncoming final : peer_link::IncomingSink {
  asio::awaitable<bool> deliver(wire::IncomingPeerMessage) override { co_return true; }
  bool deliver_input(wire::IncomingPeerMessage) override { return true; }
};

}  // namespace

CoreStack::CoreStack(std::string device_id, int worker_threads) {
  peer_link::CoreChannels channels;
  channels.incoming = peer_link::IncomingOutlet(std::make_shared<DropIncoming>());
  std::tie(channels.event_sender, channels.event_receiver) = channel::make_channel<peer_link::CoreEvent>(0);
  auto credentials =
      std::make_shared<crypto::ShareCredentialsStore>(crypto::ShareCredentials::make(kShare, std::string(kPassword)));
  net = std::make_shared<peer_link::NetState>(device_id, device_id, std::move(channels), std::move(credentials),
                                        CancelSignal(), 1);
  net->executor = io.get_executor();
  events = std::move(*net->parked_events.take());
  work_.emplace(io.get_executor());
  for (int i = 0; i < worker_threads; ++i) workers_.emplace_back([this] { io.run(); });
}

CoreStack::~CoreStack() {
  net->stop.fire();
  work_.reset();
  // Tasks end with the stop signal; what is left (timers far ahead) is cut
  // short here.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  io.stop();
  for (auto& t : workers_) t.join();
}

CorePair::~CorePair() {
  // Both ends stop together, so neither reports the other's close as an error.
  a.net->stop.fire();
  b.net->stop.fire();
}

bool connect_pair(CorePair& pair) {
  using tcp = asio::ip::tcp;
  // B admits one connection on a port of its own, the way its accept loop
  // would; its announced listen port is that port.
  auto acceptor = std::make_shared<tcp::acceptor>(pair.b.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::uint16_t port = acceptor->local_endpoint().port();
  pair.b.net->listen_port.store(port);
  pair.b_addr = SocketAddr::v4(127, 0, 0, 1, port);
  auto make_b = peer_link::connection_factory(pair.b.net);
  acceptor->async_accept([acceptor, make_b, port](std::error_code ec, tcp::socket socket) {
    if (ec) return;
    socket.set_option(tcp::no_delay(true));
    const auto ep = socket.remote_endpoint();
    const SocketAddr raw = SocketAddr::v4(127, 0, 0, 1, ep.port());
    auto creds = crypto::ShareCredentials::make(kShare, std::string(kPassword));
    auto in = make_b(std::move(socket), raw, peer_link::Role::Server, creds.share_name, creds.group_key);
    in.listen_port = port;
    peer_link::spawn_connection(std::move(in));
  });

  auto dialled = asio::co_spawn(pair.a.io,
                                peer_link::connect_to_address(pair.a.net, pair.b_addr, std::chrono::seconds(5), true),
                                asio::use_future)
                     .get();
  if (!dialled) return false;
  // The link is in use once B has read A's initial ScreenInfo.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    auto e = pair.b.events.recv_blocking_for(std::chrono::milliseconds(100));
    if (e.item && std::holds_alternative<peer_link::PeerScreenInfo>(*e.item))
      return pair.a.net->peer_table.contains(pair.b_addr);
  }
  return false;
}

}  // namespace pondrel::bench
