// A peer of the share that lies about its ways to a far machine takes no
// machine from the honest links that reach it. A star H-A, H-B, H-C; M,
// linked to A alone, sends every 2 s a sharing state in an envelope that
// names C (and C's address) as its origin and says that no core relayed it (a ttl only C
// itself may send) or that one did, with envelope numbers above C's own:
// A still pastes the text C copies, without waiting out an unanswered
// request, and A's keys typed on C are posted there.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "e2e/hub_star.hpp"
#include "e2e/screen_floods.hpp"
#include "wire/codec.hpp"
#include "wire/routed.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kForgedMiB = 1024 * 1024;
// Far above the second or so each takes on a busy machine; a request or a
// key that went to M alone would never come.
constexpr std::chrono::milliseconds kForgedCeiling = 20s;

TEST(ForgedWays, APeerThatForgesAFarMachinesEnvelopesTakesNoWayFromItsHonestLinks) {
  for (const std::uint8_t ttl : {wire::kRoutedTtl, std::uint8_t(wire::kRoutedTtl - 1)}) {
    SCOPED_TRACE(static_cast<int>(ttl));
    HubStar d;
    ASSERT_NO_FATAL_FAILURE(d.start());
    const std::string c_device = d.c.device_id;
    const SocketAddr c_addr = d.c.addr();
    ScreenFlood m(
        d.a.addr(), d.a.share, "e2e-password", "dev-forger",
        [&](std::uint64_t i) -> wire::Message {
          wire::Routed env;
          env.origin_device_id = c_device;
          env.origin_addr = c_addr;
          env.origin_seq = std::numeric_limits<std::uint64_t>::max() / 2 + i;
          env.ttl = ttl;
          env.payload = wire::encode_message(wire::ScreenShareState{true, true, 0, 0});
          return env;
        },
        2s);
    ASSERT_TRUE(m.started());
    // M's screen took a place beside A: A's user places the desks again, C
    // right of A and M beyond it, and C takes it.
    ASSERT_TRUE(d.a.sees_online("dev-forger")) << d.a.layout_text();
    ASSERT_TRUE(d.a.place(
        {{d.c.device_id, 1920}, {"dev-forger", 3840}, {d.h.device_id, -1920}, {d.b.device_id, -3840}}))
        << d.a.layout_text();
    ASSERT_TRUE(wait_until([&] { return d.c.shows(d.a.device_id, -1920); })) << d.c.layout_text();
    ASSERT_TRUE(wait_until([&] { return m.sent() >= 2; }));
    const auto diagnose = [&] { return d.a.log() + d.h.log() + d.c.log(); };

    const std::string text = lines_of_text(2 * kForgedMiB, 2);
    ASSERT_TRUE(d.c.m.copy_text(text));
    const auto took = pasted_text(d.a.m, text, std::chrono::steady_clock::now(), kForgedCeiling);
    EXPECT_TRUE(took) << diagnose();
    if (took) ::testing::Test::RecordProperty("paste_ms_ttl_" + std::to_string(ttl), static_cast<int>(took->count()));
    EXPECT_EQ(d.a.count("request unanswered"), 0u) << d.a.log();

    ASSERT_TRUE(d.cross_right(d.a, d.c)) << d.a.layout_text() << diagnose();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(key_posted(d.a, d.c, std::to_string(k), kForgedCeiling)) << diagnose();
  }
}

}  // namespace
}  // namespace pondrel::e2e
