// A peer's layout taken into a full one: cut back to the limit as its
// sender holds it, but for the machines linked here, and never by a screen
// its sender keeps. Then desks of a full layout where two machines link at
// once at two of them: they end on the same screens, both newcomers among
// them, and stop proposing.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "screen_layout/arrangement.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/give_way.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/layout_desks.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/take_layout.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

std::set<std::string> keys_of(const ScreenLayout& layout) {
  const auto keys = identity_keys(layout.screens);
  return {keys.begin(), keys.end()};
}

wire::LayoutScreen listed(const std::string& device, std::uint8_t net, std::size_t k, bool online) {
  wire::LayoutScreen s = wire_screen(wire_peer(device, numbered_addr(k, net)), device, device,
                                     static_cast<std::int32_t>(1920 * (k + 2)), 0);
  s.online = online;
  return s;
}

// This machine's screen, its linked machine L's, and `made_up` screens
// nobody keeps, as a merge of the sender's layout left them.
ScreenLayout here_full(std::size_t made_up) {
  ScreenLayout layout{100, device_id_hash("dev-local"), {local_at(0, 0)}, {}, {}};
  layout.screens.push_back(with_online(make_node(ScreenNodeId::peer(ip4(7)), "dev-linked", "L", -1920, 0)));
  for (std::size_t k = 0; k < made_up; ++k) {
    const std::string device = "made-up-" + std::to_string(k);
    layout.screens.push_back(make_node(ScreenNodeId::peer(numbered_addr(k, 4)), device, device,
                                       static_cast<std::int32_t>(1920 * (k + 2)), 0));
  }
  return layout;
}

const LinkRecord kLinkedHere{[](const std::string& d) { return d == "dev-linked"; },
                             [](const std::string&) -> std::optional<Clock::Instant> { return std::nullopt; }};

// S's proposal holds S, this machine, the 62 made-up screens and N, a
// machine linked to S (online there): 64, without L. Taken here that is one
// too many. L stays (linked here), and so does N, which S keeps: a made-up
// screen gives way, the one whose key comes first. Then this machine holds
// one screen S's layout lacks (L, which it must propose) and nothing else
// departs. Taken by a machine with nothing linked, the layout stands as S
// sent it, though that machine held screens S's layout lacks: no proposal.
TEST(TakeLayout, AFullLayoutIsCutToItsSendersScreensButTheMachinesLinkedHere) {
  RemoteLayout from_s{"dev-s", ip4(9), 200, 777, {wire_screen(wire_local(), "dev-s", "S", 1920, 0)}, {}, {}};
  from_s.screens.push_back(wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", 0, 0));
  for (std::size_t k = 0; k < 61; ++k) from_s.screens.push_back(listed("made-up-" + std::to_string(k), 4, k, false));
  from_s.screens.push_back(listed("dev-n", 5, 70, true));
  ASSERT_EQ(from_s.screens.size(), kMaxLayoutScreens);

  ScreenLayout here = here_full(62);
  auto taken = take_remote_layout(here, from_s, "dev-local", kLinkedHere, "");
  ASSERT_TRUE(taken.changed);
  ASSERT_TRUE(taken.theirs);
  const auto keys = keys_of(here);
  EXPECT_EQ(here.screens.size(), kMaxLayoutScreens);
  EXPECT_TRUE(keys.contains("device:dev-linked"));
  EXPECT_TRUE(keys.contains("device:dev-n"));
  EXPECT_TRUE(keys.contains("device:dev-s"));
  EXPECT_FALSE(keys.contains("device:made-up-61")) << "lacked by S's layout";
  EXPECT_FALSE(keys.contains("device:made-up-0")) << "the first key of those nobody keeps";
  EXPECT_TRUE(departs_from(here, *taken.theirs)) << "L is to be proposed";
  Arrangement with_l = *taken.theirs;
  with_l["device:dev-linked"] = arrangement_of(here).at("device:dev-linked");
  EXPECT_FALSE(departs_from(here, with_l)) << "only L departs";

  const LinkRecord nothing_linked{[](const std::string&) { return false; },
                                  [](const std::string&) -> std::optional<Clock::Instant> { return std::nullopt; }};
  ScreenLayout elsewhere = here_full(62);
  taken = take_remote_layout(elsewhere, from_s, "dev-local", nothing_linked, "");
  ASSERT_TRUE(taken.theirs);
  EXPECT_EQ(elsewhere.screens.size(), kMaxLayoutScreens);
  EXPECT_FALSE(departs_from(elsewhere, *taken.theirs));
}

// However the screens a full layout holds are listed, the same ones go.
TEST(TakeLayout, TheSameScreensGiveWayWhateverOrderTheyAreListedIn) {
  std::optional<std::set<std::string>> kept;
  std::mt19937 random(5);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RemoteLayout from_s{"dev-s", ip4(9), 200, 777, {}, {}, {}};
    for (std::size_t k = 0; k < 62; ++k) from_s.screens.push_back(listed("made-up-" + std::to_string(k), 4, k, k % 7 == 0));
    from_s.screens.push_back(wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", 0, 0));
    std::shuffle(from_s.screens.begin(), from_s.screens.end(), random);
    from_s.screens.insert(from_s.screens.begin(), wire_screen(wire_local(), "dev-s", "S", 1920, 0));
    ScreenLayout here = here_full(0);
    // Four made-up screens S's layout lacks, and L, linked here: five too
    // many, so one S's layout holds goes too.
    for (std::size_t k = 62; k < 66; ++k)
      here.screens.push_back(make_node(ScreenNodeId::peer(numbered_addr(k, 4)), "made-up-" + std::to_string(k), "x",
                                       static_cast<std::int32_t>(1920 * (k + 2)), 0));
    std::shuffle(here.screens.begin() + 1, here.screens.end(), random);
    take_remote_layout(here, from_s, "dev-local", kLinkedHere, "");
    EXPECT_EQ(here.screens.size(), kMaxLayoutScreens);
    if (!kept) kept = keys_of(here);
    EXPECT_EQ(keys_of(here), *kept);
  }
}

// A - B - C in a chain (or a mesh); M, linked to A, fills their layouts
// with 60 made-up offline screens, 64 with A, B, C and M; then P1 links to
// A and P2 to C at once. Also where the user on C has placed every screen.
TEST(FullLayoutDesks, TwoMachinesLinkingAtOnceAtTwoDesksEndOnEveryDesk) {
  struct Shape {
    const char* name;
    std::vector<std::pair<int, int>> links;
  };
  const std::vector<Shape> shapes = {{"chain", {{0, 1}, {1, 2}}}, {"mesh", {{0, 1}, {1, 2}, {0, 2}}}};
  for (const Shape& shape : shapes)
    for (const bool placed_on_c : {false, true})
      for (unsigned order = 0; order < 6; ++order) {
        SCOPED_TRACE(std::string(shape.name) + (placed_on_c ? ", the user on C placed every screen" : "") +
                     ", order " + std::to_string(order));
        std::mt19937 random(order);
        auto pick = [&](std::size_t waiting) -> std::size_t {
          if (order == 0) return 0;
          if (order == 1) return waiting - 1;
          return std::uniform_int_distribution<std::size_t>(0, waiting - 1)(random);
        };
        LayoutDesks desks(3);
        for (auto [a, b] : shape.links) desks.link(a, b);
        ASSERT_TRUE(desks.settle(pick));
        const SocketAddr m_addr = ip4(50);
        desks.link_machine(0, "dev-m", m_addr);
        ASSERT_TRUE(desks.settle(pick));
        RemoteLayout from_m{"dev-m", m_addr, desks.layout(0).version + 1, 0x5eed,
                            {wire_screen(wire_local(), "dev-m", "M", 1920, 0),
                             wire_screen(wire_peer(desks.device(0), desks.addr(0)), desks.device(0), "A", 0, 0)},
                            {}, {}};
        for (std::size_t k = 0; k < 60; ++k) from_m.screens.push_back(listed("made-up-" + std::to_string(k), 4, k, false));
        desks.hear(0, from_m);
        ASSERT_TRUE(desks.settle(pick));
        for (int x = 0; x < 3; ++x) ASSERT_EQ(desks.layout(x).screens.size(), kMaxLayoutScreens) << x;
        if (placed_on_c) {
          desks.edit(2);
          ASSERT_TRUE(desks.settle(pick));
        }

        desks.link_machine(0, "dev-p1", ip4(51));
        desks.link_machine(2, "dev-p2", ip4(52));
        // A handful of proposals settle it; a fight goes on for good.
        EXPECT_TRUE(desks.settle(pick, 1000)) << "the desks never stopped proposing";
        const auto held = keys_of(desks.layout(0));
        EXPECT_EQ(held.size(), kMaxLayoutScreens);
        EXPECT_TRUE(held.contains("device:dev-p1"));
        EXPECT_TRUE(held.contains("device:dev-p2"));
        for (int x = 1; x < 3; ++x) EXPECT_EQ(keys_of(desks.layout(x)), held) << x;
        const auto pictures = desks.pictures();
        for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]) << "desk " << i;
      }
}

}  // namespace
}  // namespace pondrel::screen_layout
