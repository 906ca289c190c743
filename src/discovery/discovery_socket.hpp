#pragma once
// The UDP socket discovery announces and listens on: bound to port 19876 on
// every address, broadcast allowed, the discovery group joined where the LAN
// has one, reads ending after 1 s.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/socket_addr.hpp"

namespace pondrel::discovery {

inline constexpr int kMulticastHops = 4;
inline constexpr std::chrono::seconds kReceiveTimeout{1};

class DiscoverySocket {
 public:
  // shared: other processes of the host may bind the port too.
  static Result<DiscoverySocket> open(std::uint16_t port, bool shared, const std::optional<std::string>& group);
  // A port this process closed a moment ago can still be bound: a child
  // started before the close holds a copy of the socket until it runs its
  // program. Opens as open() does, trying again while the bind is refused
  // as in use, until `wait` has passed.
  static Result<DiscoverySocket> reopen(std::uint16_t port, bool shared, const std::optional<std::string>& group,
                                        std::chrono::milliseconds wait);

  DiscoverySocket(DiscoverySocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DiscoverySocket& operator=(DiscoverySocket&& other) noexcept;
  DiscoverySocket(const DiscoverySocket&) = delete;
  DiscoverySocket& operator=(const DiscoverySocket&) = delete;
  ~DiscoverySocket();

  Result<void> send_to(std::span<const std::uint8_t> datagram, const std::string& ip, std::uint16_t port);

  struct Received {
    std::size_t size = 0;
    SocketAddr source;
  };
  // One datagram into buffer, or the time-out or receive error.
  Result<Received> receive(std::span<std::uint8_t> buffer);

 private:
  explicit DiscoverySocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace pondrel::discovery
