// Real cores under traffic that others can make at will: connections that
// hold the handshake slots without saying a word, and a peer that floods a
// stalled clipboard worker. An honest peer still gets in, and another
// peer's keys still reach the desk.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/desks.hpp"
#include "e2e/peer_floods.hpp"
#include "e2e/test_peer.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kShare = "flood-share";
const std::string kPassword = "flood-password";

// Four connections from each of four loopback addresses fill the table of
// handshakes in progress; each is opened again as soon as the core closes
// it. The honest peer's first dial gets in at once.
TEST(PeerFloods, SilentConnectionsFromAFewAddressesCannotKeepAPeerOut) {
  Core core("flood-core", kShare, kPassword);
  core.own_ports();
  ASSERT_NO_FATAL_FAILURE(core.start());
  SilentConnections attack(core.port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 4);
  ASSERT_TRUE(wait_until([&] { return attack.connected() == 16; })) << attack.connected();

  TestPeer honest("flood-honest", kShare, kPassword, TestPeer::Mode::Wire);
  const auto start = steady::now();
  ASSERT_TRUE(honest.dial(core.addr())) << core.log();
  EXPECT_LT(steady::now() - start, 3s);
  EXPECT_GT(core.count("[net:handshake] closing the oldest pending connection from 127.0.0."), 0u) << core.log();
  EXPECT_GE(attack.connected(), 12u);
}

// B's clipboard worker is stalled (an application holds B's pasteboard)
// while a peer floods B with texts. A, whose pointer is on B, copies a text
// (its offer reaches B's clipboard lane) and then types a key: B posts it.
TEST(PeerFloods, AClipboardFloodOnAStalledWorkerDoesNotHoldUpAnotherPeersKeys) {
  Desk a, b;
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(b.start());
  AttachedGuis guis(std::vector<const Machine*>{&a.m, &b.m});
  a.dial(b);
  ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
  arrange(a, {{&b, 1920}});
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << a.log();

  PasteboardHold hold(b.m);
  ASSERT_TRUE(hold.held());
  // Desks share "e2e-share" (Desk::start).
  ClipboardFlood flood(b.addr(), "e2e-share", "e2e-password", 1000);
  ASSERT_TRUE(flood.started()) << b.log();
  ASSERT_TRUE(wait_until([&] { return flood.sent() >= 600 || flood.done(); })) << flood.sent();
  std::this_thread::sleep_for(300ms);  // B reads what it can of the flood

  ASSERT_TRUE(a.m.copy_text(std::string(wire::kSmallClipTextLimit + 1, 'a')));
  ASSERT_TRUE(a.p.wait_for_stderr("[clip:text] local large text offer published")) << a.log();
  std::this_thread::sleep_for(300ms);  // the offer is on its way to B, ahead of the key
  a.m.sim({"key", "down", "0"});
  a.m.sim({"key", "up", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"0"}; }, 5s))
      << b.m.sim({"posted"}).stdout_text << b.log();

  hold.release();
  flood.stop();
  EXPECT_TRUE(a.stop());
  EXPECT_TRUE(b.stop());
}

}  // namespace
}  // namespace pondrel::e2e
