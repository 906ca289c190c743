#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "discovery/discovery_socket.hpp"

namespace pondrel::discovery {
namespace {

// A UDP port nobody holds right now.
std::uint16_t free_udp_port() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Several simulated machines on one host each bind the port and each hears
// a loopback broadcast; only loopback addresses are sent to.
TEST(DiscoverySocket, SharedPortIsBoundByEveryCoreAndEachHearsTheLoopbackBroadcast) {
  const std::uint16_t port = free_udp_port();
  auto a = DiscoverySocket::open(port, true, std::nullopt);
  auto b = DiscoverySocket::open(port, true, std::nullopt);
  ASSERT_TRUE(a) << a.error().text;
  ASSERT_TRUE(b) << b.error().text;
  const std::vector<std::uint8_t> datagram{1, 2, 3, 4};
  ASSERT_TRUE(a->send_to(datagram, "127.255.255.255", port));
  for (auto* s : {&*a, &*b}) {
    std::array<std::uint8_t, 64> buffer{};
    auto got = s->receive(buffer);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got->size), datagram);
    EXPECT_EQ(got->source, SocketAddr::v4(127, 0, 0, 1, port));
  }
}

TEST(DiscoverySocket, PortBoundAloneRefusesASecondProcessAndSaysWhy) {
  const std::uint16_t port = free_udp_port();
  auto first = DiscoverySocket::open(port, false, std::nullopt);
  ASSERT_TRUE(first) << first.error().text;
  for (bool shared : {false, true}) {
    auto second = DiscoverySocket::open(port, shared, std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "bind 0.0.0.0:" + std::to_string(port) + ": Address already in use");
  }
  std::array<std::uint8_t, 8> buffer{};
  auto none = first->receive(buffer);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::TimedOut);
}

}  // namespace
}  // namespace pondrel::discovery
