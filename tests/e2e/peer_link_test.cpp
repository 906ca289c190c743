// Two and three real cores on loopback, each with its own HOME, finding each
// other by manual connect and keeping one layout. Driven only through
// settings and command files, status files and the cores' logs.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core_ipc/core_command.hpp"
#include "e2e/cores.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

// A socket bound to a loopback port, held for the test's life.
class HeldPort {
 public:
  explicit HeldPort(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~HeldPort() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A core of the share "desk" on loopback ports of its own, from base.
struct LoopbackCore : Core {
  explicit LoopbackCore(std::string id, const std::string& password = "pw")
      : Core(std::move(id), "desk", password), base(own_ports()) {}
  std::uint16_t base;
};

// Moves the peers' screens on a's layout through the GUI; the version it got.
std::uint64_t apply_moved_layout(const Core& a) {
  auto layout = a.status()->layout;
  for (auto& n : layout.screens)
    if (!n.id.is_local()) n.y += 700;
  a.send(ApplyLayout{layout});
  std::uint64_t version = 0;
  wait_until([&] {
    auto s = a.status();
    if (s && s->layout.version > layout.version) version = s->layout.version;
    return version != 0;
  });
  return version;
}

TEST(PeerLink, ManualConnectJoinsTwoCoresThatStayUpAndShareTheLayout) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.describe() << b.describe();
  auto sb = a.screen_of("dev-b");
  ASSERT_TRUE(sb);
  EXPECT_TRUE(sb->online);
  EXPECT_EQ(sb->label, "machine-dev-b");
  ASSERT_TRUE(b.screen_of("dev-a"));

  // Five idle limits pass: heartbeats hold the link.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  EXPECT_EQ(a.connected(), 1u);
  EXPECT_EQ(b.connected(), 1u);
  EXPECT_EQ(a.count("disconnected"), 0u) << a.log();

  // A layout edited on a reaches b.
  auto version = apply_moved_layout(a);
  ASSERT_NE(version, 0u);
  ASSERT_TRUE(wait_until([&] {
    auto st = b.status();
    return st && st->layout.version == version;
  })) << b.log();
}

TEST(PeerLink, WrongPasswordIsRejectedAndNeitherSideKeepsThePeer) {
  LoopbackCore a("dev-a", "wrong"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(a.p.wait_for_stderr("rejected authentication")) << a.log();
  EXPECT_TRUE(a.p.wait_for_stderr("server rejected auth"));
  EXPECT_TRUE(b.p.wait_for_stderr("because group ID or password did not match")) << b.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(a.connected(), 0u);
  EXPECT_EQ(b.connected(), 0u);
  EXPECT_EQ(a.count("authenticated via"), 0u);
  EXPECT_EQ(b.count("authenticated via"), 0u);
}

TEST(PeerLink, NewPasswordClosesTheLinksMadeUnderTheOldOne) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.describe() << b.describe();

  // Well inside b's 8 s idle limit: the changing side closes the link itself
  // and both stop counting the other as connected.
  const auto asked = std::chrono::steady_clock::now();
  a.send(UpdateSettings{"desk", "new"});
  ASSERT_TRUE(wait_until([&] { return a.connected() == 0 && b.connected() == 0; }))
      << a.describe() << b.describe() << a.log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(6));
  EXPECT_TRUE(a.p.wait_for_stderr("left the peer table; closing its connection")) << a.log();
  auto sb = a.screen_of("dev-b");
  ASSERT_TRUE(sb);
  EXPECT_FALSE(sb->online);
}

TEST(PeerLink, BothDiallingAtOnceLeavesTheConnectionOfTheSmallerId) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  b.dial(a);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.log() << b.log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(a.connected(), 1u);
  EXPECT_EQ(b.connected(), 1u);
  // When b's link is up before a's command is applied, a has nothing to
  // dial and the one link is b's. When both links were made, the one that
  // stays is the one dev-a dialled: on a it was made to b's listening port,
  // and a never saw it end.
  const std::string b_port = "127.0.0.1:" + std::to_string(b.port);
  if (a.count("authenticated via " + b_port) > 0) {
    EXPECT_EQ(a.count("Peer " + b_port + " disconnected"), 0u) << a.log();
  }
}

TEST(PeerLink, StoppedPeerIsDroppedAfterTheIdleLimit) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }));
  ASSERT_TRUE(b.p.send_signal(SIGSTOP));
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return a.connected() == 0; }, std::chrono::seconds(20))) << a.log();
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(7));
  EXPECT_NE(a.log().find("Connection to 127.0.0.1:" + std::to_string(b.port) + " became idle after 8 seconds"),
            std::string::npos);
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(wait_until([&] { return b.connected() == 0; })) << b.log();
  auto sa = a.screen_of("dev-b");
  ASSERT_TRUE(sa);
  EXPECT_FALSE(sa->online);
}

TEST(PeerLink, ListensOnTheFirstFreePortOfItsRange) {
  LoopbackCore a("dev-a");
  HeldPort first(a.base), second(static_cast<std::uint16_t>(a.base + 1));
  ASSERT_TRUE(first.ok() && second.ok());
  a.start();
  ASSERT_TRUE(wait_until([&] {
    auto s = a.status();
    return s && s->listen_port == a.base + 2;
  })) << a.log();
  EXPECT_NE(a.log().find("TCP server listening on port " + std::to_string(a.base + 2)), std::string::npos);
}

TEST(PeerLink, RelayedLayoutReachesTheFarCoreOnceOverAChainAndATriangle) {
  for (bool triangle : {false, true}) {
    LoopbackCore a("dev-a"), b("dev-b"), c("dev-c");
    ASSERT_NO_FATAL_FAILURE(start_all({&a, &b, &c}));
    a.dial(b);
    c.dial(b);
    if (triangle) a.dial(c);
    ASSERT_TRUE(wait_until([&] { return b.connected() == 2 && a.connected() >= 1 && c.connected() >= 1; }))
        << b.log();
    if (triangle) {
      ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && c.connected() == 2; })) << a.log();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto version = apply_moved_layout(a);
    ASSERT_NE(version, 0u);
    ASSERT_TRUE(wait_until([&] {
      auto s = c.status();
      return s && s->layout.version == version;
    })) << c.log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The envelope came to c through b (and directly in the triangle) and was
    // taken once.
    std::size_t arrivals = 0;
    for (const auto& line : lines_of(c.log()))
      if (line.find("[net:layout] recv from=") != std::string::npos &&
          line.find(" version=" + std::to_string(version) + " ") != std::string::npos)
        ++arrivals;
    EXPECT_EQ(arrivals, 1u) << "triangle=" << triangle << "\n" << c.log();
  }
}

}  // namespace
}  // namespace pondrel::e2e
