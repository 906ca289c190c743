#pragma once
// The TCP listener: the first free port of a short range on every IPv4
// interface, and the accept loop that hands each connection on.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel_signal.hpp"
#include "common/error.hpp"
#include "common/socket_addr.hpp"

namespace pondrel::peer_link {

// base, base+1, ... base+9, leaving out ports above 65535; base 0 gives {0}.
std::vector<std::uint16_t> default_port_range(std::uint16_t base);

// The base the listener starts from: PONDREL_TEST_LISTEN_PORTS when it holds
// a port number (tests move the range so parallel runs don't collide), else
// the configured port.
std::uint16_t listen_base(std::uint16_t configured_port);

// What the core shows when no candidate could be bound.
struct ListenProblem {
  std::string context;
  std::string detail;
};
ListenProblem describe_listen_failure(const std::vector<std::uint16_t>& candidates, std::uint16_t last_port,
                                      const std::error_code& last_error);

struct Bound {
  asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;
};
struct BindFailure {
  ListenProblem problem;
  Error error;
};

// Tries each candidate on 0.0.0.0 with address reuse and backlog 128.
expected<Bound, BindFailure> bind_first_free(asio::any_io_executor ex, const std::vector<std::uint16_t>& candidates);

using OnAccepted = std::function<void(asio::ip::tcp::socket, SocketAddr raw)>;

// Accepts until stop; a failed accept is logged and retried after 500 ms.
asio::awaitable<void> run_accept_loop(asio::ip::tcp::acceptor acceptor, CancelSignal stop, OnAccepted on_accepted,
                                      std::chrono::milliseconds stop_poll = std::chrono::milliseconds(100));

}  // namespace pondrel::peer_link
