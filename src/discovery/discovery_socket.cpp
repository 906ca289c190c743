#include "discovery/discovery_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace pondrel::discovery {

namespace {

// Closes the half-made socket unless set-up got through.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

Result<void> set_int(int fd, int level, int name, int value, const char* what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return unexpected(errno_error(errno, what));
  return {};
}

}  // namespace

Result<DiscoverySocket> DiscoverySocket::open(std::uint16_t port, bool shared, const std::optional<std::string>& group) {
  FdGuard guard{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (guard.fd < 0) return unexpected(errno_error(errno, "create UDP socket"));
  if (shared) {
    if (auto r = set_int(guard.fd, SOL_SOCKET, SO_REUSEADDR, 1, "allow shared port"); !r) return unexpected(r.error());
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(guard.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    return unexpected(errno_error(errno, "bind 0.0.0.0:" + std::to_string(port)));
  if (auto r = set_int(guard.fd, SOL_SOCKET, SO_BROADCAST, 1, "allow broadcast"); !r) return unexpected(r.error());
  if (auto r = set_int(guard.fd, IPPROTO_IP, IP_MULTICAST_TTL, kMulticastHops, "set multicast hops"); !r)
    return unexpected(r.error());
  if (group) {
    ip_mreq join{};
    if (::inet_pton(AF_INET, group->c_str(), &join.imr_multiaddr) != 1)
      return fail(ErrorKind::InvalidInput, "join multicast group " + *group + ": not an IPv4 address");
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(guard.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
      return unexpected(errno_error(errno, "join multicast group " + *group));
  }
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(kReceiveTimeout.count());
  if (::setsockopt(guard.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
    return unexpected(errno_error(errno, "set receive time-out"));
  return DiscoverySocket(guard.release());
}

Result<DiscoverySocket> DiscoverySocket::reopen(std::uint16_t port, bool shared, const std::optional<std::string>& group,
                                                std::chrono::milliseconds wait) {
  constexpr std::chrono::milliseconds kPause{10};
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto opened = open(port, shared, group);
    if (opened || opened.error().kind != ErrorKind::AddrInUse || std::chrono::steady_clock::now() >= until)
      return opened;
    std::this_thread::sleep_for(kPause);
  }
}

DiscoverySocket& DiscoverySocket::operator=(DiscoverySocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DiscoverySocket::~DiscoverySocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> DiscoverySocket::send_to(std::span<const std::uint8_t> datagram, const std::string& ip, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1)
    return fail(ErrorKind::InvalidInput, "send to " + ip + ": not an IPv4 address");
  if (::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return unexpected(errno_error(errno, "send to " + ip + ":" + std::to_string(port)));
  return {};
}

Result<DiscoverySocket::Received> DiscoverySocket::receive(std::span<std::uint8_t> buffer) {
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) return fail(ErrorKind::TimedOut, "receive timed out");
    return unexpected(errno_error(err, "receive"));
  }
  auto source = SocketAddr::from_sockaddr(reinterpret_cast<const sockaddr*>(&from));
  if (!source) return fail(ErrorKind::InvalidData, "receive: unknown source address");
  return Received{static_cast<std::size_t>(n), *source};
}

}  // namespace pondrel::discovery
