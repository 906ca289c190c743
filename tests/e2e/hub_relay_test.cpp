// A hub whose own peer stops reading: A dialled B and C (B and C reach each
// other only through A), and a peer of A's asks for a large file of A's and
// then reads nothing, its link kept open. What A relays between B and C,
// B's own keys to A, and a burst that one peer of A's sends another through
// A come as they would without that peer; the peer, once it reads again,
// still gets what A relayed for it meanwhile.
#include <gtest/gtest.h>

#include <iostream>

#include "e2e/hub_relay.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

// A few seconds each on a busy machine; the stalled peer held them for a
// minute and more, until A's write limit for it ran out.
constexpr std::chrono::milliseconds kCeiling = 20s;

std::string shown(const std::optional<std::chrono::milliseconds>& t) {
  return t ? std::to_string(t->count()) + " ms" : "not within " + std::to_string(kCeiling.count()) + " ms";
}

TEST(HubRelay, APeerThatStopsReadingHoldsNothingTheHubRelays) {
  HubRelay hub;
  ASSERT_NO_FATAL_FAILURE(hub.start());
  ASSERT_NO_FATAL_FAILURE(hub.stall());

  const RelayTimes t = hub.measure(kCeiling);
  std::cout << "while A's peer reads nothing: B's key on A after " << shown(t.key) << ", B's 1 MiB text on C after "
            << shown(t.large_text) << ", B's short text on C after " << shown(t.short_text) << "\n";
  EXPECT_TRUE(t.key) << hub.a.log() << hub.b.log();
  EXPECT_TRUE(t.large_text) << hub.a.log() << hub.b.log() << hub.c.log();
  EXPECT_TRUE(t.short_text) << hub.a.log() << hub.b.log() << hub.c.log();
  // The peer's link was there, unread, all along.
  EXPECT_EQ(hub.a.connected(), 3u) << "the stalled peer's link ended: " << hub.a.log();

  // A burst that one peer of A's sends another through A comes whole (a
  // relay that waited for the stalled peer took 50 ms an envelope).
  const auto flood = hub.relay_flood(600, kCeiling);
  std::cout << "600 envelopes relayed through A after " << shown(flood) << "\n";
  EXPECT_TRUE(flood) << hub.a.log();

  // It reads again: what A relayed for it while it read nothing comes too.
  EXPECT_TRUE(hub.stalled_peer_gets("B's short text, round 1", 60s)) << hub.a.log();
}

}  // namespace
}  // namespace pondrel::e2e
