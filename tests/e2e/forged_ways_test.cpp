// A peer of the share that lies about its ways to a far machine takes no
// machine from the honest links that reach it. A star H-A, H-B, H-C; M,
// linked to A alone, sends every 2 s a sharing state in an envelope that
// names C (and C's address) as its origin and says that no core relayed it (a ttl only C
// itself may send) or that one did, with envelope numbers above C's own:
// A still pastes the text C copies, without waiting out an unanswered
// request, and A's keys typed on C are posted there.
#include <gtest/gtest.h>

#include <string>

#include "e2e/far_forger.hpp"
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
    FarForger m(d, ttl);
    ASSERT_TRUE(m.ready()) << d.a.layout_text() << d.c.layout_text();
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
