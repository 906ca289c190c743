#include "webdav/socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pondrel::webdav {

namespace {

Error socket_error(int err, const char* what) {
  switch (err) {
    case EAGAIN: return Error{ErrorKind::TimedOut, std::string(what) + ": timed out"};
    case ENOTCONN: return Error{ErrorKind::NotConnected, std::string(what) + ": not connected"};
    case ECONNABORTED: return Error{ErrorKind::ConnectionAborted, std::string(what) + ": connection aborted"};
    default: return errno_error(err, what);
  }
}

}  // namespace

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

void Socket::set_nodelay() {
  int on = 1;
  (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Socket::set_send_timeout(std::chrono::milliseconds timeout) {
  send_timeout_ = timeout;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<std::size_t> Socket::read_some(std::span<char> buffer, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(ErrorKind::TimedOut, "read timed out");
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return unexpected(socket_error(errno, "poll"));
    }
    if (ready == 0) return fail(ErrorKind::TimedOut, "read timed out");
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    return unexpected(socket_error(errno, "recv"));
  }
}

Result<void> Socket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(socket_error(errno, "send"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> Socket::write_all(std::string_view bytes, const std::function<bool()>& give_up) {
  if (!give_up) return write_all(bytes);
  using Steady = std::chrono::steady_clock;
  // As the send time-out counts for a blocking send: time without progress.
  auto progressed = Steady::now();
  while (!bytes.empty()) {
    if (give_up()) return fail(ErrorKind::Interrupted, "send: given up");
    auto wait = kGiveUpCheck;
    if (send_timeout_) {
      const auto left =
          *send_timeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - progressed);
      if (left.count() <= 0) return unexpected(socket_error(EAGAIN, "send"));
      wait = std::min(wait, left);
    }
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return unexpected(socket_error(errno, "poll"));
    }
    if (ready == 0) continue;
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return unexpected(socket_error(errno, "send"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    progressed = Steady::now();
  }
  return {};
}

void Socket::finish_and_drain(std::uint64_t limit, std::chrono::milliseconds wait) {
  (void)::shutdown(fd_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char sink[16 * 1024];
  std::uint64_t dropped = 0;
  while (dropped < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    auto n = read_some(sink, left);
    if (!n || *n == 0) return;
    dropped += *n;
  }
}

bool is_client_abort(const Error& error) {
  switch (error.kind) {
    case ErrorKind::ConnectionReset:
    case ErrorKind::ConnectionAborted:
    case ErrorKind::NotConnected:
    case ErrorKind::UnexpectedEof: return true;
    default: return false;
  }
}

}  // namespace pondrel::webdav
