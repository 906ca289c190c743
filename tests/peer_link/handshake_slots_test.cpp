#include "peer_link/handshake_slots.hpp"

#include <gtest/gtest.h>

#include <map>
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
    EXPECT_FALSE(s->displaced);
    held.push_back(std::move(s->slot));
  }
  auto fourth = slots.take(from(10, 50004));
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().why, HandshakeSlots::Refusal::FromThisAddress);
  EXPECT_EQ(fourth.error().limit, 3u);
  // Other machines still get in, up to the overall limit.
  for (std::uint8_t last : {11, 12, 13}) {
    auto s = slots.take(from(last, 50000));
    ASSERT_TRUE(s);
    held.push_back(std::move(s->slot));
  }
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

  // A full table where every address holds as many as the newcomer's.
  HandshakeSlots even(3, 3);
  for (std::uint8_t last : {21, 22, 23}) held.push_back(std::move(even.take(from(last, 1))->slot));
  auto over = even.take(from(22, 2));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().why, HandshakeSlots::Refusal::Overall);
  EXPECT_EQ(over.error().limit, 3u);
}

// A full table gives way to a newcomer from an address that holds fewer
// slots than the address holding most, or from a remembered peer's address:
// the oldest pending connection of the address holding most (a stranger's
// before a remembered peer's) is told to go, and its slot changes hands.
TEST(HandshakeSlots, AFullTableGivesWayToTheLeastRepresentedAddress) {
  struct Holder {
    std::uint8_t last;
    bool remembered = false;
  };
  struct Case {
    std::string_view name;
    std::vector<Holder> held;  // taken in this order, 6 in all
    Holder newcomer;
    std::optional<std::uint8_t> gives_way;  // whose oldest slot goes; none: refused
  };
  const Case cases[] = {
      {"a new address, two holding three", {{2}, {3}, {2}, {3}, {2}, {3}}, {1}, 2},
      {"holding fewer than the most", {{2}, {2}, {2}, {2}, {3}, {3}}, {3}, 2},
      {"holding as many as the most", {{2}, {3}, {2}, {3}, {2}, {3}}, {3}, std::nullopt},
      {"every address holds one", {{2}, {3}, {4}, {5}, {6}, {7}}, {9}, 2},
      {"every address holds one, the newcomer's too", {{2}, {3}, {4}, {5}, {6}, {7}}, {3}, std::nullopt},
      {"a stranger gives way before a remembered peer",
       {{7, true}, {7, true}, {7, true}, {2}, {2}, {3}},
       {8},
       2},
      {"only remembered peers hold slots", {{7, true}, {8, true}, {7, true}, {8, true}, {7, true}, {8, true}}, {9}, std::nullopt},
      {"a remembered peer among remembered peers", {{7, true}, {8, true}, {7, true}, {8, true}, {7, true}, {8, true}}, {6, true}, 7},
      {"a remembered peer holding more than the strangers", {{7, true}, {7, true}, {7, true}, {2}, {2}, {3}}, {7, true}, 2},
  };
  for (const auto& c : cases) {
    HandshakeSlots slots(6, 4);
    std::vector<HandshakeSlots::Slot> held;
    std::map<std::uint8_t, std::vector<std::size_t>> taken_by;  // indexes into held, oldest first
    for (const auto& h : c.held) {
      auto s = slots.take(from(h.last, static_cast<std::uint16_t>(40000 + held.size())), h.remembered);
      ASSERT_TRUE(s) << c.name;
      taken_by[h.last].push_back(held.size());
      held.push_back(std::move(s->slot));
    }
    auto s = slots.take(from(c.newcomer.last, 50000), c.newcomer.remembered);
    EXPECT_EQ(slots.in_use(), 6u) << c.name;
    if (!c.gives_way) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().why, HandshakeSlots::Refusal::Overall) << c.name;
      for (const auto& h : held) EXPECT_FALSE(h.given_away().fired()) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    ASSERT_TRUE(s->displaced) << c.name;
    EXPECT_EQ(s->displaced->ip, from(*c.gives_way, 0).ip) << c.name;
    const std::size_t oldest = taken_by[*c.gives_way].front();
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].given_away().fired(), i == oldest) << c.name << i;
    // The slot that went is counted out already: its holder ending later
    // gives nothing back.
    held[oldest].reset();
    EXPECT_EQ(slots.in_use(), 6u) << c.name;
    s->slot.reset();
    EXPECT_EQ(slots.in_use(), 5u) << c.name;
  }
}

// Connections that never say anything, four from each of four addresses,
// each opened again as soon as it is closed: an honest peer from a fifth
// address gets a slot at its first try and keeps it while the attackers go
// on, and so does a second honest peer.
TEST(HandshakeSlots, AttackersReopeningFromAFewAddressesCannotKeepAPeerOut) {
  HandshakeSlots slots(16, 4);
  std::vector<HandshakeSlots::Slot> attackers;
  std::uint16_t port = 1000;
  auto attack = [&](std::uint8_t last) {
    auto s = slots.take(from(last, ++port));
    if (s) attackers.push_back(std::move(s->slot));
  };
  for (std::uint8_t last = 2; last <= 5; ++last)
    for (int i = 0; i < 4; ++i) attack(last);
  ASSERT_EQ(slots.in_use(), 16u);

  std::vector<HandshakeSlots::Slot> honest;
  for (std::uint8_t last : {1, 9}) {
    auto s = slots.take(from(last, 19877));
    ASSERT_TRUE(s) << int(last);
    honest.push_back(std::move(s->slot));
    // Every attacker connection told to go is opened again at once.
    for (int round = 0; round < 200; ++round) {
      for (auto& a : attackers)
        if (a.held() && a.given_away().fired()) a.reset();
      attack(static_cast<std::uint8_t>(2 + round % 4));
    }
    EXPECT_EQ(slots.in_use(), 16u);
  }
  for (const auto& h : honest) EXPECT_FALSE(h.given_away().fired());
}

}  // namespace
}  // namespace pondrel::peer_link
