#include "net/connect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <cstring>

#include "crypto/share_keys.hpp"
#include "net/frame_io.hpp"
#include "net/net_trace.hpp"
#include "net/timed.hpp"

namespace pondrel::net {

namespace {

asio::ip::tcp::endpoint endpoint_of(const SocketAddr& a) {
  sockaddr_storage ss{};
  unsigned len = a.to_sockaddr(ss);
  asio::ip::tcp::endpoint ep;
  std::memcpy(ep.data(), &ss, len);
  ep.resize(len);
  return ep;
}

}  // namespace

void spawn_connection(ConnectionInputs in) {
  auto strand = asio::make_strand(in.socket.get_executor());
  const SocketAddr raw = in.raw_addr;
  asio::co_spawn(
      strand,
      [in = std::move(in)]() mutable -> asio::awaitable<Result<void>> { co_return co_await run_peer_connection(std::move(in)); },
      [raw](std::exception_ptr ex, Result<void> r) {
        if (ex) {
          net_log().warn("Peer {} error: {}", raw.to_string(), "connection task failed");
          return;
        }
        if (!r) report_connection_error(raw, r.error());
      });
}

asio::awaitable<Result<void>> connect_peer(ConnectRequest req, PeerTable& peers, ConnectionFactory make) {
  if (peers.contains(req.addr)) co_return Result<void>{};
  if (req.user)
    net_log().info("Connecting to {}", req.addr.to_string());
  else
    net_log().debug("Auto-connecting to {}", req.addr.to_string());
  auto ex = co_await asio::this_coro::executor;
  auto socket = std::make_shared<asio::ip::tcp::socket>(ex);
  auto op = [](std::shared_ptr<asio::ip::tcp::socket> s, asio::ip::tcp::endpoint ep) -> asio::awaitable<Result<void>> {
    std::error_code ec;
    co_await s->async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return unexpected(connection_error(ec));
    co_return Result<void>{};
  };
  auto connecting = op(socket, endpoint_of(req.addr));
  auto r = co_await with_limit(std::move(connecting), req.limit, "connect timed out");
  if (!r) co_return r;
  std::error_code nd;
  socket->set_option(asio::ip::tcp::no_delay(true), nd);
  if (nd) net_log().debug("Connected to {} with limited socket tuning: {}", req.addr.to_string(), nd.message());
  crypto::Key key = crypto::hash_share_credentials(req.share_name, req.password);
  spawn_connection(make(std::move(*socket), req.addr, Role::Client, req.share_name, key));
  co_return Result<void>{};
}

}  // namespace pondrel::net
