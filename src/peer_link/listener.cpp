#include "peer_link/listener.hpp"

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "common/channel.hpp"
#include "peer_link/net_trace.hpp"

namespace pondrel::peer_link {

std::vector<std::uint16_t> default_port_range(std::uint16_t base) {
  if (base == 0) return {0};
  std::vector<std::uint16_t> out;
  for (std::uint32_t p = base; p < std::uint32_t{base} + 10 && p <= 65535; ++p)
    out.push_back(static_cast<std::uint16_t>(p));
  return out;
}

std::uint16_t listen_base(std::uint16_t configured_port) {
  const char* v = std::getenv("PONDREL_TEST_LISTEN_PORTS");
  if (!v) return configured_port;
  std::string_view s(v);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size() || value > 65535) return configured_port;
  return static_cast<std::uint16_t>(value);
}

ListenProblem describe_listen_failure(const std::vector<std::uint16_t>& c, std::uint16_t last_port,
                                      const std::error_code& e) {
  ListenProblem p;
  if (c.size() <= 1 || c.front() == c.back())
    p.context = fmt::format("Failed to listen on TCP port {}", c.empty() ? last_port : c.front());
  else
    p.context = fmt::format("Failed to listen on TCP ports {}-{}", c.front(), c.back());
  if (e == asio::error::access_denied || e == std::errc::permission_denied ||
      e == std::errc::operation_not_permitted)
    p.detail = fmt::format(
        "The system denied access to TCP port {}. This can happen because of firewall policy, endpoint security "
        "software, or missing permission.",
        last_port);
  else if (e == asio::error::address_in_use)
    p.detail = fmt::format(
        "TCP port {} is already in use. Another instance or another app is holding it. Stop the conflicting process "
        "or choose a different port.",
        last_port);
  else
    p.detail = fmt::format("Check local firewall, VPN, and whether the network stack is healthy. ({})", e.message());
  return p;
}

expected<Bound, BindFailure> bind_first_free(asio::any_io_executor ex, const std::vector<std::uint16_t>& candidates) {
  std::error_code last;
  std::uint16_t last_port = 0;
  for (auto port : candidates) {
    asio::ip::tcp::acceptor a(ex);
    std::error_code ec;
    asio::ip::tcp::endpoint ep(asio::ip::address_v4::any(), port);
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(128, ec);
    if (ec) {
      last = ec;
      last_port = port;
      continue;
    }
    auto local = a.local_endpoint(ec);
    if (ec) return unexpected(BindFailure{{}, Error{ErrorKind::Other, ec.message()}});
    return Bound{std::move(a), local.port()};
  }
  auto problem = describe_listen_failure(candidates, last_port, last);
  ErrorKind kind = last == asio::error::address_in_use ? ErrorKind::AddrInUse
                   : last == asio::error::access_denied ? ErrorKind::PermissionDenied
                                                        : ErrorKind::Other;
  return unexpected(BindFailure{std::move(problem), Error{kind, last.message()}});
}

asio::awaitable<void> run_accept_loop(asio::ip::tcp::acceptor acceptor, CancelSignal stop, OnAccepted on_accepted) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  // The loop sleeps until a connection arrives or the stop comes; the accept
  // itself never waits.
  auto stop_wake = std::make_shared<channel::Waker>(ex, 1);
  const auto woken = stop.on_fire([stop_wake] { channel::wake_waker(*stop_wake); });
  for (;;) {
    if (stop.fired()) break;
    std::error_code wait_ec;
    auto ready = co_await (acceptor.async_wait(asio::ip::tcp::acceptor::wait_read,
                                               asio::redirect_error(asio::use_awaitable, wait_ec)) ||
                           stop_wake->async_receive(asio::experimental::as_tuple(asio::use_awaitable)));
    if (ready.index() == 1) continue;
    if (stop.fired()) break;
    asio::ip::tcp::socket socket(ex);
    asio::ip::tcp::endpoint remote;
    std::error_code ec;
    acceptor.non_blocking(true, ec);
    acceptor.accept(socket, remote, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
    if (ec) {
      net_log().error_limited("TCP accept loop failed: {}", ec.message());
      asio::steady_timer pause(ex, std::chrono::milliseconds(500));
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    std::error_code nd;
    socket.set_option(asio::ip::tcp::no_delay(true), nd);
    auto raw = SocketAddr::from_sockaddr(remote.data());
    if (nd) net_log().debug("Peer {} connected with limited socket tuning: {}", raw ? raw->to_string() : "?", nd.message());
    if (raw) on_accepted(std::move(socket), *raw);
  }
  net_log().info("TCP accept loop shutting down");
}

}  // namespace pondrel::peer_link
