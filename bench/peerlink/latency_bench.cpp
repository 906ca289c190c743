// One-way message latency from one core's routing to the other core's
// incoming channel, over a real authenticated link on loopback, beside a
// plain TCP ping-pong (half the round trip) measured in the same run. The
// figure that matters is the ratio: what the peer link adds over bare TCP,
// independent of the machine's speed.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "crypto/share_keys.hpp"
#include "kit/floors.hpp"
#include "kit/loopback.hpp"
#include "kit/percentiles.hpp"
#include "peer_link/connect.hpp"
#include "peer_link/connection.hpp"

namespace {

using namespace pondrel;
using namespace pondrel::wire;
using namespace pondrel::peer_link;
using tcp = asio::ip::tcp;
using bench::steady;
using bench::Summary;

constexpr int kWarmup = 200;
constexpr int kSamples = 3000;

struct Side {
  std::string device;
  PeerTable peers;
  RoutedSeen seen;
  CancelSignal stop;
  IncomingSender incoming;
  channel::Receiver<IncomingPeerMessage> incoming_rx;
  explicit Side(std::string d) : device(std::move(d)) {
    std::tie(incoming, incoming_rx) = channel::make_channel<IncomingPeerMessage>(256);
  }
  ConnectionInputs inputs(tcp::socket s, Role role, std::uint16_t port) {
    ConnectionInputs in(std::move(s));
    in.raw_addr = SocketAddr::v4(127, 0, 0, 1, in.socket.remote_endpoint().port());
    in.role = role;
    in.local_device_id = device;
    in.machine_name = device;
    in.share_name = "bench";
    in.group_key = crypto::hash_share_credentials("bench", std::string("pw"));
    in.listen_port = port;
    in.peers = &peers;
    in.incoming = incoming;
    in.routed_seen = &seen;
    in.stop = stop;
    return in;
  }
};

Summary link_one_way(const Message& m) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  Side a("bench-a"), b("bench-b");
  auto [client, server] = bench::loopback_pair(io);
  spawn_connection(a.inputs(std::move(client), Role::Client, 5001));
  spawn_connection(b.inputs(std::move(server), Role::Server, 5002));
  std::thread runner([&] { io.run(); });
  while (a.peers.size() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  b.incoming_rx.recv_blocking();  // the initial ScreenInfo
  auto sender = *a.peers.outbound_sender(SocketAddr::v4(127, 0, 0, 1, 5002));
  std::vector<double> samples;
  for (int i = 0; i < kWarmup + kSamples; ++i) {
    auto t0 = steady::now();
    sender.try_send(m);
    b.incoming_rx.recv_blocking();
    if (i >= kWarmup) samples.push_back(bench::us_since(t0));
  }
  a.stop.fire();
  b.stop.fire();
  guard.reset();
  runner.join();
  return bench::summarise(samples);
}

}  // namespace

int main() {
  const auto tcp = bench::tcp_ping_pong(8, kWarmup, kSamples);
  const auto small = link_one_way(InputDevicesRequest{});  // as small as a Heartbeat: the tag alone
  const auto move = link_one_way(MouseMove{12, -7});
  std::printf("plain TCP ping-pong, half round trip: p50 %.1f us  p99 %.1f us\n", tcp.p50_us, tcp.p99_us);
  std::printf("peer link one-way, Heartbeat-sized:   p50 %.1f us  p99 %.1f us\n", small.p50_us, small.p99_us);
  std::printf("peer link one-way, MouseMove:         p50 %.1f us  p99 %.1f us\n", move.p50_us, move.p99_us);
  std::printf("ratio to TCP (p50): Heartbeat-sized %.2f  MouseMove %.2f\n", small.p50_us / tcp.p50_us,
              move.p50_us / tcp.p50_us);
  std::printf("ratio to TCP (p99): Heartbeat-sized %.2f  MouseMove %.2f\n", small.p99_us / tcp.p99_us,
              move.p99_us / tcp.p99_us);
  return 0;
}
