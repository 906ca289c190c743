#pragma once
// One TCP connection on loopback, both ends without Nagle as the peer link
// sets its sockets.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace pondrel::bench {

struct LoopbackPair {
  asio::ip::tcp::socket client, server;
};

LoopbackPair loopback_pair(asio::io_context& io);

}  // namespace pondrel::bench
