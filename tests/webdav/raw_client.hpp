#pragma once
// A bare HTTP client for the server tests: the bytes a test sends go out as
// they stand (half requests, huge heads), and the answer is read until the
// server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::webdav::testing {

class RawClient {
 public:
  // With `receive_buffer`, the socket's receive buffer is kept that small
  // (set before connecting, so the window stays small): a reader that
  // reads nothing then holds the server's writes at once.
  explicit RawClient(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof *receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything until the server closes; nothing when it did not close in time.
  std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[16384];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) return out;  // a reset ends what there is
      if (n == 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Closes at once, the way a reader that went away does.
  void abort() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

inline std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

}  // namespace pondrel::webdav::testing
