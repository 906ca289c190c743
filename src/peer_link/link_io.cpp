#include "peer_link/link_io.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <cstring>

#include "peer_link/frame_io.hpp"
#include "peer_link/timed.hpp"

namespace pondrel::peer_link {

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

// Each step is a coroutine of its own, named as a local before with_limit
// takes it, and every awaited result is named before it is returned: g++ 12
// mishandles such temporaries inside co_await (`co_return co_await f()`
// destroyed a FrameLink result it had never built).

asio::awaitable<Result<void>> connect_within(SocketPtr socket, SocketAddr addr, std::chrono::milliseconds limit,
                                             std::string timeout_text) {
  auto op = [](SocketPtr s, asio::ip::tcp::endpoint ep) -> asio::awaitable<Result<void>> {
    std::error_code ec;
    co_await s->async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return unexpected(connection_error(ec));
    co_return Result<void>{};
  };
  auto connecting = op(std::move(socket), endpoint_of(addr));
  auto r = co_await with_limit(std::move(connecting), limit, std::move(timeout_text));
  co_return r;
}

asio::awaitable<Result<wire::FrameLink>> frame_hello_within(SocketPtr socket, RandomSource& random,
                                                      std::chrono::milliseconds limit, std::string timeout_text) {
  auto op = [](SocketPtr s, RandomSource* r) -> asio::awaitable<Result<wire::FrameLink>> {
    auto link = co_await exchange_frame_hello(*s, *r);
    co_return std::move(link);
  };
  auto exchanging = op(std::move(socket), &random);
  auto r = co_await with_limit(std::move(exchanging), limit, std::move(timeout_text));
  co_return std::move(r);
}

asio::awaitable<Result<wire::FrameInfo>> write_frame(std::shared_ptr<SocketLink> link, crypto::Key key, wire::Message m,
                                               std::chrono::milliseconds limit, std::string timeout_text) {
  auto op = [](std::shared_ptr<SocketLink> l, crypto::Key k, wire::Message msg) -> asio::awaitable<Result<void>> {
    auto r = co_await write_encrypted_frame(*l->socket, l->writer, k, msg);
    co_return r;
  };
  auto write = op(link, key, std::move(m));
  auto r = co_await with_limit(std::move(write), limit, std::move(timeout_text));
  if (!r) co_return unexpected(r.error());
  co_return link->writer.last_frame();
}

asio::awaitable<Result<wire::Message>> read_frame(std::shared_ptr<SocketLink> link, crypto::Key key,
                                            std::chrono::milliseconds limit, std::string timeout_text) {
  auto op = [](std::shared_ptr<SocketLink> l, crypto::Key k) -> asio::awaitable<Result<wire::Message>> {
    auto m = co_await read_encrypted_frame(*l->socket, l->reader, k);
    co_return std::move(m);
  };
  auto read = op(std::move(link), key);
  auto r = co_await with_limit(std::move(read), limit, std::move(timeout_text));
  co_return std::move(r);
}

void close_socket(asio::ip::tcp::socket& s) {
  std::error_code ec;
  s.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  s.close(ec);
}

}  // namespace pondrel::peer_link
