// LAN discovery between real cores on the host's loopback LAN: cores of one
// share find and connect to each other with no address typed in, a core of
// another password stays apart, and a core without a share name keeps quiet
// until it gets one. Every test uses a share name of its own, so discovery
// tests running in parallel never read each other's announcements.
#include <gtest/gtest.h>

#include "e2e/discovery_core.hpp"

namespace pondrel::e2e::discovery {
namespace {

using core_ipc::UpdateSettings;

// A core on the host's loopback LAN, on listen ports of its own.
struct LoopbackCore : DiscoveringCore {
  LoopbackCore(std::string id, const std::string& share, const std::string& password)
      : DiscoveringCore(std::move(id), share, password) {
    own_ports();
  }
};

TEST(LanDiscovery, CoresOfOneShareConnectWithNoAddressTypedInAndAnotherPasswordStaysApart) {
  const std::string share = unique_share_name();
  LoopbackCore a("disc-a", share, "pw"), b("disc-b", share, "pw"), c("disc-c", share, "pw");
  LoopbackCore stranger("disc-x", share, "other");
  for (Core* core : {&a, &b, &c, &stranger}) ASSERT_NO_FATAL_FAILURE(core->start());

  ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && b.connected() == 2 && c.connected() == 2; }))
      << a.log() << b.log() << c.log();
  EXPECT_TRUE(a.sees(b) && a.sees(c) && b.sees(c));
  for (Core* core : {&a, &b, &c, &stranger}) {
    EXPECT_EQ(core->count(kConfigured), 1u) << core->log();
    EXPECT_EQ(core->count("[core:ipc] manual connect"), 0u);
  }
  EXPECT_NE(a.log().find("Announced on LAN: group=" + share), std::string::npos) << a.log();
  EXPECT_NE(a.log().find("Discovered peer disc-b candidates: [127.0.0.1:"), std::string::npos) << a.log();

  expect_kept_apart(stranger, {&a, &b, &c}, share);
}

TEST(LanDiscovery, CoreWithoutShareNameKeepsQuietUntilItGetsOneAndPausesWhenItIsCleared) {
  const std::string share = unique_share_name();
  LoopbackCore quiet("disc-q", "", ""), peer("disc-p", share, "pw");
  for (Core* core : {&quiet, &peer}) ASSERT_NO_FATAL_FAILURE(core->start());
  // The peer announces every 2 s; in that time the quiet core would have
  // announced too and read the peer's datagrams.
  ASSERT_TRUE(peer.p.wait_for_stderr("Announced on LAN: group=" + share)) << peer.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(quiet.count("LAN discovery"), 0u) << quiet.log();
  EXPECT_EQ(quiet.count("Announced on LAN"), 0u);
  EXPECT_EQ(quiet.count("Discovered peer"), 0u);
  EXPECT_EQ(quiet.connected(), 0u);

  quiet.send(UpdateSettings{share, "pw"});
  ASSERT_TRUE(quiet.p.wait_for_stderr(kConfigured)) << quiet.log();
  ASSERT_TRUE(quiet.p.wait_for_stderr("Announced on LAN: group=" + share)) << quiet.log();
  ASSERT_TRUE(wait_until([&] { return quiet.connected() == 1 && peer.connected() == 1; }))
      << quiet.log() << peer.log();

  quiet.send(UpdateSettings{"", ""});
  ASSERT_TRUE(quiet.p.wait_for_stderr("[core] LAN discovery paused until share name is configured")) << quiet.log();
  const std::size_t announced = quiet.count("Announced on LAN");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(quiet.count("Announced on LAN"), announced);
  EXPECT_EQ(quiet.count("[core] LAN discovery paused until share name is configured"), 1u) << quiet.log();
}

}  // namespace
}  // namespace pondrel::e2e::discovery
