#include "peer_link/connect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "crypto/share_keys.hpp"
#include "peer_link/connect_wait.hpp"
#include "peer_link/link_io.hpp"
#include "peer_link/net_trace.hpp"

namespace pondrel::peer_link {

void spawn_connection(ConnectionInputs in) {
  auto strand = asio::make_strand(in.socket.get_executor());
  const SocketAddr raw = in.raw_addr;
  asio::co_spawn(
      strand,
      [in = std::move(in)]() mutable -> asio::awaitable<Result<void>> {
        auto r = co_await run_peer_connection(std::move(in));
        co_return r;
      },
      [raw](std::exception_ptr ex, Result<void> r) {
        if (ex) {
          net_log().warn_limited("Peer {} error: {}", raw.to_string(), "connection task failed");
          return;
        }
        if (!r) report_connection_error(raw, r.error());
      });
}

namespace {

using steady = std::chrono::steady_clock;

// The TCP connect, then the connection task on its own.
asio::awaitable<Result<void>> dial_address(ConnectRequest req, ConnectionFactory make) {
  if (req.user)
    net_log().info("Connecting to {}", req.addr.to_string());
  else
    net_log().debug("Auto-connecting to {}", req.addr.to_string());
  auto ex = co_await asio::this_coro::executor;
  auto socket = std::make_shared<asio::ip::tcp::socket>(ex);
  auto r = co_await connect_within(socket, req.addr, req.limit, "connect timed out");
  if (!r) co_return r;
  std::error_code nd;
  socket->set_option(asio::ip::tcp::no_delay(true), nd);
  if (nd) net_log().debug("Connected to {} with limited socket tuning: {}", req.addr.to_string(), nd.message());
  crypto::Key key = crypto::hash_share_credentials(req.share_name, req.password);
  spawn_connection(make(std::move(*socket), req.addr, Role::Client, req.share_name, key));
  co_return Result<void>{};
}

// The user's connect, carried out once the link it found at its address
// goes, within the wait's end; the wait is given back when that passes.
asio::awaitable<void> dial_once_left(ConnectRequest req, std::shared_ptr<PeerTable> peers, ConnectionFactory make,
                                     std::shared_ptr<ConnectWait> wait, std::shared_ptr<channel::Waker> waker) {
  using namespace asio::experimental::awaitable_operators;
  const CancelSignal stop = *req.outlast_ending_link;
  const auto stopped = stop.on_fire([weak = std::weak_ptr<channel::Waker>(waker)] {
    if (auto w = weak.lock()) channel::wake_waker(*w);
  });
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (stop.fired()) co_return;
    if (wait->has_left()) break;
    const auto now = steady::now();
    if (now >= wait->end()) {
      const ConnectWaitEnd ended = peers->end_connect_wait(req.addr, *wait, now);
      if (ended == ConnectWaitEnd::GivenBack) co_return;
      if (ended == ConnectWaitEnd::Left) break;
      continue;
    }
    timer.expires_at(wait->end());
    co_await (timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) ||
              waker->async_receive(asio::experimental::as_tuple(asio::use_awaitable)));
  }
  // A newer link at the address (the peer dialled meanwhile) serves the ask.
  if (stop.fired() || peers->contains(req.addr)) co_return;
  if (req.still_asked && !req.still_asked()) {
    net_log().info("Not connecting to {} again: the share changed since the connect was asked",
                   req.addr.to_string());
    co_return;
  }
  net_log().info("Connecting to {} again: its link ended after the connect was asked", req.addr.to_string());
  const SocketAddr addr = req.addr;
  auto r = co_await dial_address(std::move(req), std::move(make));
  if (!r) net_log().warn_limited("Connect to {} failed: {}", addr.to_string(), r.error().text);
}

}  // namespace

asio::awaitable<Result<void>> connect_peer(ConnectRequest req, std::shared_ptr<PeerTable> peers,
                                           ConnectionFactory make) {
  if (peers->contains(req.addr)) {
    if (!req.outlast_ending_link) co_return Result<void>{};
    auto ex = co_await asio::this_coro::executor;
    auto waker = std::make_shared<channel::Waker>(ex, 1);
    auto wait = std::make_shared<ConnectWait>(steady::now() + req.limit, waker);
    switch (peers->ask_connect_wait(req.addr, wait)) {
      case ConnectWaitAsk::Joined:
        co_return Result<void>{};
      case ConnectWaitAsk::Kept:
        asio::co_spawn(ex, dial_once_left(std::move(req), std::move(peers), std::move(make), std::move(wait),
                                          std::move(waker)),
                       asio::detached);
        co_return Result<void>{};
      case ConnectWaitAsk::NoEntry:
        break;  // the link went meanwhile
    }
  }
  auto r = co_await dial_address(std::move(req), std::move(make));
  co_return r;
}

}  // namespace pondrel::peer_link
