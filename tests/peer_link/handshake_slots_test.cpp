#include "peer_link/handshake_slots.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pondrel::peer_link {
namespace {

SocketAddr from(std::uint8_t last, std::uint16_t port) { return SocketAddr::v4(192, 168, 1, last, port); }

TEST(HandshakeSlots, LimitsHandshakesFromOneAddressAndOverall) {
  HandshakeSlots slots(6, 3);
  std::vector<HandshakeSlots::Slot> held;
  // Three from one machine, whatever their ports; a fourth is refused.
  for (std::uint16_t port : {50001, 50002, 50003}) {
    auto s = slots.take(from(10, port));
    ASSERT_TRUE(s);
    held.push_back(std::move(*s));
  }
  auto fourth = slots.take(from(10, 50004));
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().why, HandshakeSlots::Refusal::FromThisAddress);
  EXPECT_EQ(fourth.error().limit, 3u);
  // Other machines still get in, up to the overall limit.
  for (std::uint8_t last : {11, 12, 13}) {
    auto s = slots.take(from(last, 50000));
    ASSERT_TRUE(s);
    held.push_back(std::move(*s));
  }
  auto over = slots.take(from(14, 50000));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().why, HandshakeSlots::Refusal::Overall);
  EXPECT_EQ(slots.in_use(), 6u);

  // A slot given back (reset, or its holder gone) makes room again; a
  // moved-from slot gives nothing back twice.
  HandshakeSlots::Slot moved = std::move(held[0]);
  held[0].reset();
  EXPECT_EQ(slots.in_use(), 6u);
  moved.reset();
  EXPECT_FALSE(moved.held());
  EXPECT_EQ(slots.in_use(), 5u);
  EXPECT_TRUE(slots.take(from(10, 50005)));  // held only for this statement
  held.clear();
  EXPECT_EQ(slots.in_use(), 0u);
  for (int i = 0; i < 3; ++i) held.push_back(std::move(*slots.take(from(10, 50010))));
  EXPECT_FALSE(slots.take(from(10, 50011)));
}

}  // namespace
}  // namespace pondrel::peer_link
