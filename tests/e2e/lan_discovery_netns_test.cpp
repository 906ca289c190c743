// LAN discovery as it runs on real LANs: each core in a network namespace
// of its own on the kit's bridge, announcing to the limited broadcast, its
// subnet's broadcast and the discovery group on the discovery port it binds
// alone. Nothing leaves the namespaces the test made.
#include <signal.h>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "config/peer_credentials.hpp"
#include "e2e/discovery_core.hpp"
#include "e2e/netns.hpp"

namespace pondrel::e2e::discovery {
namespace {

using core_ipc::UpdateSettings;

#define MAKE_LAN_OR_SKIP(lan, ...)                                                  \
  auto lan##_made = NetnsLan::create(__VA_ARGS__);                                  \
  if (!lan##_made) GTEST_SKIP() << "no network namespaces: " << lan##_made.error(); \
  NetnsLan& lan = **lan##_made

// A core on machine i of the namespace LAN, using its real interfaces.
struct LanCore : DiscoveringCore {
  LanCore(const NetnsLan& lan, int i, std::string id, const std::string& share, const std::string& password)
      : DiscoveringCore(std::move(id), share, password) {
    lan.enter(m, i);
    write_interfaces_lan(m);
  }
};

// The address under which this core shows the other's screen.
std::optional<SocketAddr> address_of(const Core& viewer, const Core& other) {
  auto s = viewer.status();
  if (!s) return std::nullopt;
  for (const auto& node : s->layout.screens)
    if (node.device_id == other.device_id && node.id.peer_addr()) return *node.id.peer_addr();
  return std::nullopt;
}

TEST(LanDiscoveryOnALan, ThreeCoresOfOneShareConnectInSecondsAndAnotherPasswordNever) {
  MAKE_LAN_OR_SKIP(lan, 4);
  const std::string share = unique_share_name();
  LanCore a(lan, 0, "disc-a", share, "pw"), b(lan, 1, "disc-b", share, "pw"), c(lan, 2, "disc-c", share, "pw");
  LanCore stranger(lan, 3, "disc-x", share, "other");
  // Timed from the first start: each start waits for its core to run.
  const auto started = std::chrono::steady_clock::now();
  for (Core* core : {&a, &b, &c, &stranger}) ASSERT_NO_FATAL_FAILURE(core->start());
  ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && b.connected() == 2 && c.connected() == 2; },
                         std::chrono::seconds(8)))
      << a.log() << b.log() << c.log();
  std::cout << "three cores connected after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";
  for (Core* core : {&a, &b, &c}) EXPECT_EQ(core->count("[core:ipc] manual connect"), 0u);
  // Announced with the namespace's own address; dialled at the datagram's source.
  EXPECT_NE(a.log().find("Discovered peer disc-b candidates: [" + lan.address_text(1) + ":19877"), std::string::npos)
      << a.log();

  expect_kept_apart(stranger, {&a, &b, &c}, share);
}

TEST(LanDiscoveryOnALan, NewPasswordRebuildsTheSocketAndOldPasswordPeersCanNoLongerBeRead) {
  MAKE_LAN_OR_SKIP(lan, 2);
  const std::string share = unique_share_name();
  LanCore a(lan, 0, "disc-a", share, "pw"), b(lan, 1, "disc-b", share, "pw");
  for (Core* core : {&a, &b}) ASSERT_NO_FATAL_FAILURE(core->start());
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }, kDeadline)) << a.log() << b.log();

  a.send(UpdateSettings{share, "new"});
  ASSERT_TRUE(wait_until([&] { return a.count(kConfigured) == 2; }, kDeadline)) << a.log();
  const std::size_t read_before = a.count("Discovered peer disc-b");
  const std::size_t links_before = a.count("authenticated via");
  // The settings change closed the link; for several announcement
  // intervals b's datagrams no longer open on a and neither side's dialling
  // gets through.
  ASSERT_TRUE(wait_until([&] { return b.connected() == 0; }, kDeadline)) << b.log();
  EXPECT_EQ(a.count("Discovered peer disc-b"), read_before) << a.log();
  EXPECT_EQ(a.count("authenticated via"), links_before) << a.log();

  b.send(UpdateSettings{share, "new"});
  ASSERT_TRUE(wait_until([&] { return b.count(kConfigured) == 2; }, kDeadline)) << b.log();
  ASSERT_TRUE(wait_until([&] { return a.count("authenticated via") > links_before && b.connected() == 1; }, kDeadline))
      << a.log() << b.log();
  // Either side may dial first: b's next announcement can come after the link.
  EXPECT_TRUE(wait_until([&] { return a.count("Discovered peer disc-b") > read_before; }, kDeadline)) << a.log();
}

TEST(LanDiscoveryOnALan, RestartedCoreIsFoundAgain) {
  MAKE_LAN_OR_SKIP(lan, 3);
  const std::string share = unique_share_name();
  LanCore a(lan, 0, "disc-a", share, "pw"), b(lan, 1, "disc-b", share, "pw"), c(lan, 2, "disc-c", share, "pw");
  for (Core* core : {&a, &b, &c}) ASSERT_NO_FATAL_FAILURE(core->start());
  ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && b.connected() == 2 && c.connected() == 2; }, kDeadline))
      << a.log() << b.log() << c.log();

  c.close_gui();
  ASSERT_TRUE(c.p.send_signal(SIGINT));
  ASSERT_TRUE(c.p.wait_exit());
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }, kDeadline)) << a.log() << b.log();

  c.start();
  ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && b.connected() == 2 && c.connected() == 2; }, kDeadline))
      << a.log() << b.log() << c.log();
  EXPECT_EQ(c.count(kConfigured), 1u);
}

TEST(LanDiscoveryOnALan, PeerStoppedPastTheIdleLimitIsDialledAgainWithItsRememberedCredential) {
  MAKE_LAN_OR_SKIP(lan, 2);
  const std::string share = unique_share_name();
  LanCore a(lan, 0, "disc-a", share, "pw"), b(lan, 1, "disc-b", share, "pw");
  for (Core* core : {&a, &b}) ASSERT_NO_FATAL_FAILURE(core->start());
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }, kDeadline)) << a.log() << b.log();
  auto b_addr = address_of(a, b);
  ASSERT_TRUE(b_addr);
  // What the GUI stores for a peer it remembers: the pass presents it.
  std::vector<config::PeerCredential> remembered{{*b_addr, b.device_id, "machine-b", share, "pw"}};
  ASSERT_TRUE(write_file_atomic(a.m.app_data() / "peer_credentials.bin", record::encode(remembered)));

  ASSERT_TRUE(b.p.send_signal(SIGSTOP));
  ASSERT_TRUE(wait_until([&] { return a.connected() == 0; }, std::chrono::seconds(20))) << a.log();
  // Dialled while b is stopped: its kernel takes the connection, the
  // handshake waits for b.
  ASSERT_TRUE(a.p.wait_for_stderr("Connecting to " + b_addr->to_string())) << a.log();
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }, std::chrono::seconds(20)))
      << a.log() << b.log();
}

}  // namespace
}  // namespace pondrel::e2e::discovery
