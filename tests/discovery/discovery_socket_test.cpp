#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

// While another thread starts programs, each child briefly holds a copy of
// every socket of the process; a rebuild right after closing must not take
// that for another process holding the port.
TEST(DiscoverySocket, RebuildWaitsOutChildrenStartedBeforeTheClose) {
  const std::uint16_t port = free_udp_port();
  std::atomic<bool> spawning{true};
  std::thread spawner([&] {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    char* envp[] = {nullptr};
    while (spawning) {
      pid_t pid = 0;
      if (::posix_spawn(&pid, program, nullptr, nullptr, argv, envp) == 0) ::waitpid(pid, nullptr, 0);
    }
  });
  auto socket = DiscoverySocket::open(port, false, std::nullopt);
  int refused = 0;
  for (int i = 0; i < 2000 && socket; ++i) {
    { auto closing = std::move(*socket); }
    socket = DiscoverySocket::reopen(port, false, std::nullopt, std::chrono::seconds(1));
    if (!socket) ++refused;
  }
  spawning = false;
  spawner.join();
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(socket) << socket.error().text;
}

TEST(DiscoverySocket, RebuildGivesUpOnAHolderThatStays) {
  struct Case {
    std::chrono::milliseconds held;
    bool opens;
  };
  for (const Case c : {Case{std::chrono::milliseconds(100), true}, Case{std::chrono::seconds(5), false}}) {
    const std::uint16_t port = free_udp_port();
    auto holder = std::make_optional(DiscoverySocket::open(port, false, std::nullopt));
    ASSERT_TRUE(*holder);
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::min(c.held, std::chrono::milliseconds(600)));
      if (c.opens) holder.reset();
    });
    const auto started = std::chrono::steady_clock::now();
    auto reopened = DiscoverySocket::reopen(port, false, std::nullopt, std::chrono::milliseconds(400));
    const auto took = std::chrono::steady_clock::now() - started;
    releaser.join();
    EXPECT_EQ(bool(reopened), c.opens) << c.held.count();
    if (!c.opens) {
      EXPECT_EQ(reopened.error().kind, ErrorKind::AddrInUse);
      EXPECT_EQ(reopened.error().text, "bind 0.0.0.0:" + std::to_string(port) + ": Address already in use");
      EXPECT_GE(took, std::chrono::milliseconds(400));
    }
  }
}

}  // namespace
}  // namespace pondrel::discovery
