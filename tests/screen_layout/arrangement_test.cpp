// Where the screens stand, as a received layout and this machine's copy hold
// them, when this machine's copy departs from what its stamp stands for, and
// the stamp of a proposal. Last, desks that each place their peers their own
// way and hear each other's layouts in any order: they end on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/layout_desks.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/start_layout.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

const std::string kLocalKey = "device:dev-local";

ScreenLayout here_with(ScreenNodes others) {
  ScreenLayout layout{100, device_id_hash("dev-local"), {local_at(100, 50)}, {}, {}};
  for (auto& n : others) layout.screens.push_back(std::move(n));
  return layout;
}

wire::LayoutScreen us_at(std::int32_t x, std::int32_t y, std::uint32_t w = 1920) {
  return wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", x, y, w);
}
wire::LayoutScreen own_at(std::uint8_t last, std::int32_t x, std::int32_t y) {
  return wire_screen(wire_local(), "dev-" + std::to_string(last), "Own", x, y);
}
wire::LayoutScreen other_at(std::uint8_t last, std::int32_t x, std::int32_t y) {
  const std::string device = "dev-" + std::to_string(last);
  return wire_screen(wire_peer(device, ip4(last)), device, "Other", x, y);
}

RemoteLayout sent_by(std::uint8_t last, std::vector<wire::LayoutScreen> screens) {
  return RemoteLayout{"dev-" + std::to_string(last), ip4(last), 200, 777, std::move(screens), {}, {}};
}

Placement at(std::int32_t x, std::int32_t y, std::uint32_t w = 1920) { return {x, y, w, 1080, 1000}; }

TEST(Arrangement, ReceivedPlacesAreThoseTheMergeTakes) {
  struct Case {
    const char* name;
    ScreenLayout ours;
    RemoteLayout in;
    std::optional<Arrangement> want;
  };
  const std::vector<Case> cases = {
      {"shifted so that this machine's screen stays, with the size the sender gives it",
       here_with({}),
       sent_by(2, {own_at(2, 1920, 0), us_at(0, 0, 2560), other_at(3, -1920, 0)}),
       Arrangement{{kLocalKey, at(100, 50, 2560)}, {"device:dev-2", at(2020, 50)}, {"device:dev-3", at(-1820, 50)}}},
      {"this machine's own device listed once more is no screen",
       here_with({}),
       sent_by(2, {own_at(2, 1920, 0), us_at(0, 0), wire_screen(wire_peer("x", ip4(9)), "dev-local", "Ghost", 7, 7)}),
       Arrangement{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}}},
      {"a layout that does not show this machine places nothing",
       here_with({}),
       sent_by(2, {own_at(2, 0, 0), other_at(3, 1920, 0), other_at(4, 3840, 0)}),
       std::nullopt},
      // Relayed from a machine two links away: its only peer is the one
      // between, which this machine knows as another.
      {"the sender's only peer is a machine known here",
       here_with({peer_at(2, 2020, 50)}),
       sent_by(3, {own_at(3, 1920, 0), other_at(2, 0, 0)}),
       std::nullopt},
      {"the sender's only peer, unknown here, stands for this machine",
       here_with({}),
       sent_by(3, {own_at(3, 1920, 0), other_at(2, 0, 0)}),
       Arrangement{{kLocalKey, at(100, 50)}, {"device:dev-3", at(2020, 50)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(received_arrangement(c.ours, c.in, "dev-local"), c.want) << c.name;
    // The merge takes the same anchor: without one the layout's stamp stays.
    ScreenLayout merged = c.ours;
    merge_remote_layout(merged, c.in, "dev-local");
    EXPECT_EQ(merged.version == c.in.layout_version, c.want.has_value()) << c.name;
  }
}

TEST(Arrangement, ALayoutDepartsWhereItPlacesAScreenOtherwiseOrHoldsOneMore) {
  const Arrangement agreed{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}};
  struct Case {
    const char* name;
    ScreenLayout layout;
    bool departs;
  };
  const std::vector<Case> cases = {
      {"the same places", here_with({peer_at(2, 2020, 50)}), false},
      {"a screen placed elsewhere", here_with({peer_at(2, 100, 1130)}), true},
      {"a screen of another size", here_with({peer_at(2, 2020, 50, 1280, 1080)}), true},
      {"a screen the agreed layout lacks", here_with({peer_at(2, 2020, 50), peer_at(3, 3940, 50)}), true},
      {"this machine's screen of another size", ScreenLayout{1, 1, {local_at(100, 50, 2560), peer_at(2, 2020, 50)}, {}, {}},
       true},
      // Kept out here (deleted, say): nothing to propose for it.
      {"a screen only the agreed layout holds", here_with({}), false},
      // Screens are not de-duplicated; the first of a key stands for it.
      {"a second node of a screen elsewhere", here_with({peer_at(2, 2020, 50), peer_at(2, 7000, 0)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(departs_from(c.layout, agreed), c.departs) << c.name;
  EXPECT_FALSE(departs_from(here_with({peer_at(2, 2020, 50)}), arrangement_of(here_with({peer_at(2, 2020, 50)}))));
}

// The core judges the departure once a tick with one check that remembers
// its last judgement: each step changes one thing that judgement looked at,
// or changes it back, and the check must see it.
TEST(Arrangement, ACheckMadeAgainAndAgainSeesEveryChangeThatDecidesADeparture) {
  const Arrangement agreed{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}};
  const ScreenLayout three = here_with({peer_at(2, 2020, 50), peer_at(3, 3940, 50)});
  Arrangement three_moved = arrangement_of(three);
  three_moved["device:dev-3"] = at(-1820, 50);
  auto renamed = [&](std::optional<std::string> device) {
    ScreenLayout l = three;
    l.screens[2].device_id = std::move(device);
    return l;
  };
  struct Step {
    const char* name;
    ScreenLayout layout;
    Arrangement agreed;
    bool departs;
  };
  const std::vector<Step> steps = {
      {"as agreed", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"the same again", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a screen moved", here_with({peer_at(2, 100, 1130)}), agreed, true},
      {"moved back", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"only its scale", here_with({peer_at(2, 2020, 50, 1920, 1080, 2000)}), agreed, true},
      {"its scale back", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a screen the agreed layout lacks", three, agreed, true},
      {"the agreed layout now holds it", three, arrangement_of(three), false},
      {"the agreed layout places it elsewhere", three, three_moved, true},
      {"and back where it is", three, arrangement_of(three), false},
      {"the screen's device named otherwise", renamed("dev-9"), arrangement_of(three), true},
      {"named as before", three, arrangement_of(three), false},
      {"named by its address alone", renamed(std::nullopt), arrangement_of(three), true},
      {"as before again", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a second node of a screen, placed elsewhere", here_with({peer_at(2, 2020, 50), peer_at(2, 7000, 0)}), agreed,
       false},
      {"the two nodes in the other order", here_with({peer_at(2, 7000, 0), peer_at(2, 2020, 50)}), agreed, true},
  };
  DepartureCheck check;
  for (const Step& s : steps) {
    EXPECT_EQ(departs_from(s.layout, s.agreed), s.departs) << s.name;
    EXPECT_EQ(check.departs(s.layout, s.agreed), s.departs) << s.name;
  }
}

TEST(Arrangement, AProposalOutranksTheLayoutItWasMadeOnButNoEditItNeverSaw) {
  ManualClock clock;
  // A machine that has not seen the edit made here yet.
  ScreenLayout fresh = default_screen_layout(1920, 1080, clock);
  prepare_start_layout(fresh, 1920, 1080, "There", "dev-2", clock);
  ScreenLayout proposed = fresh;
  stamp_proposal(proposed);
  EXPECT_EQ(proposed.version, fresh.version + 1);
  EXPECT_EQ(proposed.source_id, device_id_hash("dev-2"));
  EXPECT_TRUE(remote_layout_is_newer(fresh, proposed.version, proposed.source_id, clock));

  // The user edits here a layout both machines hold, while the other core
  // proposes on it. Its last stamp came from a clock on time or one running
  // ahead of this machine's (then the clock gives the edit nothing above
  // it); the proposer's source is smaller or larger than this machine's.
  const std::uint64_t editor = device_id_hash("dev-local");
  for (const std::int64_t ahead_ms : {-1'000, 30'000})
    for (const std::uint64_t proposer : {editor - 1, editor + 1}) {
      SCOPED_TRACE("stamped " + std::to_string(ahead_ms) + " ms ahead, proposer's source " +
                   (proposer < editor ? "smaller" : "larger"));
      ScreenLayout held = here_with({peer_at(2, 2020, 50)});
      held.version = now_ms(clock) + ahead_ms;
      held.source_id = 777;
      ScreenLayout edited = held;
      stamp_gui_layout(edited, true, clock);
      ScreenLayout elsewhere = held;
      stamp_proposal(elsewhere);
      elsewhere.source_id = proposer;
      EXPECT_FALSE(remote_layout_is_newer(edited, elsewhere.version, elsewhere.source_id, clock))
          << "made before the proposer saw the edit";
      EXPECT_TRUE(remote_layout_is_newer(elsewhere, edited.version, edited.source_id, clock));
      ScreenLayout on_top = edited;  // another machine that merged the edit
      on_top.source_id = proposer;
      stamp_proposal(on_top);
      on_top.source_id = proposer;
      EXPECT_TRUE(remote_layout_is_newer(edited, on_top.version, on_top.source_id, clock));
    }
}

TEST(Proposals, DesksThatHearEachOtherInAnyOrderEndOnOneArrangement) {
  struct Shape {
    const char* name;
    int desks;
    std::vector<std::pair<int, int>> links;
  };
  const std::vector<Shape> shapes = {
      {"two", 2, {{0, 1}}},
      {"chain", 3, {{0, 1}, {1, 2}}},
      {"star", 3, {{0, 1}, {0, 2}}},
      {"mesh", 3, {{0, 1}, {1, 2}, {0, 2}}},
      {"four, one behind a mesh", 4, {{0, 1}, {1, 2}, {2, 0}, {3, 2}}},
  };
  for (const Shape& shape : shapes)
    for (unsigned order = 0; order < 12; ++order) {
      SCOPED_TRACE(std::string(shape.name) + " order " + std::to_string(order));
      LayoutDesks desks(shape.desks);
      std::mt19937 random(order);
      // First in, first out; last in, first out; then shuffled, with links
      // made while earlier layouts are still on their way.
      auto pick = [&](std::size_t waiting) -> std::size_t {
        if (order == 0) return 0;
        if (order == 1) return waiting - 1;
        return std::uniform_int_distribution<std::size_t>(0, waiting - 1)(random);
      };
      for (auto [a, b] : shape.links) {
        desks.link(a, b);
        if (order >= 6) {
          EXPECT_TRUE(desks.settle(pick)) << "the desks never stopped sending";
        }
      }
      EXPECT_TRUE(desks.settle(pick)) << "the desks never stopped sending";
      const auto pictures = desks.pictures();
      for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]) << "desk " << i;
      EXPECT_EQ(pictures[0].size(), desks.size());
    }
}

}  // namespace
}  // namespace pondrel::screen_layout
