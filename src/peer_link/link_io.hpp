#pragma once
// The steps of a peer link's socket that are each bounded by a time limit:
// the TCP connect, the frame hello, and one frame read or written. Each
// step runs as an operation of its own, so the limit abandons it whole; a
// step past its limit fails with the caller's "timed out" text.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "common/random.hpp"
#include "common/socket_addr.hpp"
#include "crypto/key.hpp"
#include "wire/frame.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

using SocketPtr = std::shared_ptr<asio::ip::tcp::socket>;

// A connected link past its hello: the socket and both halves of the
// frame stream, shared by the tasks that read and write it.
struct SocketLink {
  SocketPtr socket;
  wire::FrameWriter writer;
  wire::FrameReader reader;
};

asio::awaitable<Result<void>> connect_within(SocketPtr socket, SocketAddr addr, std::chrono::milliseconds limit,
                                             std::string timeout_text);

asio::awaitable<Result<wire::FrameLink>> frame_hello_within(SocketPtr socket, RandomSource& random,
                                                      std::chrono::milliseconds limit, std::string timeout_text);

// The written frame's figures on success.
asio::awaitable<Result<wire::FrameInfo>> write_frame(std::shared_ptr<SocketLink> link, crypto::Key key, wire::Message m,
                                               std::chrono::milliseconds limit, std::string timeout_text);

asio::awaitable<Result<wire::Message>> read_frame(std::shared_ptr<SocketLink> link, crypto::Key key,
                                            std::chrono::milliseconds limit, std::string timeout_text);

// Shuts both directions and closes, ignoring errors: the socket is done
// with either way.
void close_socket(asio::ip::tcp::socket& s);

}  // namespace pondrel::peer_link
