#include "peer_link/connect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "crypto/share_keys.hpp"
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

asio::awaitable<Result<void>> connect_peer(ConnectRequest req, PeerTable& peers, ConnectionFactory make) {
  if (peers.contains(req.addr)) co_return Result<void>{};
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

}  // namespace pondrel::peer_link
