// The layout as a run starts with it, and the sharing-state switches with
// their stamps.
#include <gtest/gtest.h>

#include <limits>

#include "screen_layout/builders.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/share_state.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/start_layout.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

TEST(StartLayout, DefaultHasVersionOneAndOneFreshLocalScreen) {
  ManualClock clock;
  ScreenLayout layout = default_screen_layout(0, 900, clock);
  EXPECT_EQ(layout.version, 1u);
  EXPECT_EQ(layout.source_id, 0u);
  ASSERT_EQ(layout.screens.size(), 1u);
  EXPECT_TRUE(layout.screens[0].id.is_local());
  EXPECT_EQ(layout.screens[0].width, 1u);
  EXPECT_EQ(layout.screens[0].height, 900u);
  EXPECT_TRUE(layout.deleted.empty());
  EXPECT_TRUE(layout.recent.empty());
}

TEST(StartLayout, NormaliseKeepsOneLocalScreenSizedOnlineAndPeersOffline) {
  ManualClock clock;
  ScreenLayout layout;
  ScreenNode tiny = make_node(ScreenNodeId::local(), std::nullopt, "Here", 0, 0, 0, 0, 2000);
  tiny.geometry_version = 5;
  ScreenNode other_local = local_at(0, 0);
  other_local.label = "second";
  layout.screens = {tiny, with_online(peer_at(2, 1920, 0)), other_local};
  layout.deleted = {local_at(0, 0), peer_at(2, 0, 0), peer_at(3, 0, 0)};
  layout.recent = {other_local, with_online(peer_at(4, 0, 0)), peer_at(4, 0, 0)};

  normalise_start_layout(layout, 1920, 1080, "dev-local", clock);

  ASSERT_EQ(layout.screens.size(), 2u);
  const ScreenNode* local = find_local_node(layout.screens);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->label, "Here");
  EXPECT_EQ(local->width, 1920u);
  EXPECT_EQ(local->height, 1080u);
  EXPECT_EQ(local->scale_milli, 1000u);
  EXPECT_EQ(local->geometry_version, now_ms(clock));
  EXPECT_TRUE(local->online);
  for (const ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (const auto& n : *list) {
      if (n.id.is_local()) continue;
      EXPECT_FALSE(n.online) << to_string(n.id);
      EXPECT_EQ(n.geometry_source_id, device_id_hash(n.device_id.value_or(""))) << to_string(n.id);
    }
  // Local screens leave the history; a peer on screen leaves `deleted`.
  ASSERT_EQ(layout.deleted.size(), 1u);
  EXPECT_EQ(layout.deleted[0].device_id, "dev-3");
  ASSERT_EQ(layout.recent.size(), 1u);
  EXPECT_EQ(layout.recent[0].device_id, "dev-4");
}

TEST(StartLayout, NormaliseAddsALocalScreenWhenNoneIsLeft) {
  ManualClock clock;
  ScreenLayout layout;
  layout.screens = {peer_at(2, 0, 0)};
  normalise_start_layout(layout, 1280, 800, "dev-local", clock);
  ASSERT_FALSE(layout.screens.empty());
  EXPECT_TRUE(layout.screens[0].id.is_local());
  EXPECT_EQ(layout.screens[0].width, 1280u);
  EXPECT_EQ(layout.screens[0].device_id, "dev-local");
  EXPECT_EQ(layout.screens[0].geometry_source_id, device_id_hash("dev-local"));
}

// Two machines starting without a stored layout, then pairing: each has put
// the other to the right of its own screen, and the layout of the side that
// leads is to settle it. It can only do so when the two fresh layouts carry
// different sources: with the same one, equal versions make it stale. Which
// one leads is the same on both sides.
TEST(StartLayout, FreshLayoutsOfTwoMachinesCarryTheirOwnSourceSoOneCanSettleBoth) {
  ManualClock clock;
  auto fresh = [&](const std::string& id, std::uint32_t width) {
    ScreenLayout layout = default_screen_layout(width, 1080, clock);
    prepare_start_layout(layout, width, 1080, "machine " + id, id, clock);
    return layout;
  };
  ScreenLayout a = fresh("dev-a", 1920);
  ScreenLayout b = fresh("dev-b", 2560);
  for (const auto& [layout, id] : {std::pair{&a, "dev-a"}, std::pair{&b, "dev-b"}}) {
    SCOPED_TRACE(id);
    const ScreenNode* local = find_local_node(layout->screens);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->device_id, id);
    EXPECT_EQ(local->label, std::string("machine ") + id);
    EXPECT_EQ(local->geometry_source_id, device_id_hash(id)) << "the label's stamp names this machine";
    EXPECT_EQ(local->enabled_source_id, device_id_hash(id));
    EXPECT_FALSE(local->online || local->enabled);
    EXPECT_EQ(layout->version, kStartLayoutVersion);
    EXPECT_EQ(build_layout_message(*layout).layout_source_id, device_id_hash(id));
  }

  ensure_peer_node(a, ip4(2), "dev-b");
  ensure_peer_node(b, ip4(1), "dev-a");
  const LayoutMessage from_a = build_layout_message(a);
  const LayoutMessage from_b = build_layout_message(b);
  const bool a_leads = remote_layout_is_newer(b, from_a.layout_version, from_a.layout_source_id);
  EXPECT_NE(a_leads, remote_layout_is_newer(a, from_b.layout_version, from_b.layout_source_id))
      << "exactly one of the two leads";

  ScreenLayout& leader = a_leads ? a : b;
  ScreenLayout& other = a_leads ? b : a;
  const LayoutMessage& sent = a_leads ? from_a : from_b;
  const std::string leader_id = a_leads ? "dev-a" : "dev-b";
  const std::string other_id = a_leads ? "dev-b" : "dev-a";
  ASSERT_TRUE(merge_remote_layout(other,
                                  RemoteLayout{leader_id, a_leads ? ip4(1) : ip4(2), sent.layout_version,
                                               sent.layout_source_id, sent.screens, sent.deleted, sent.recent},
                                  other_id));
  const ScreenNode* other_on_leader = find_peer_node(leader.screens, other_id, a_leads ? ip4(2) : ip4(1));
  const ScreenNode* leader_on_other = find_peer_node(other.screens, leader_id, a_leads ? ip4(1) : ip4(2));
  ASSERT_TRUE(other_on_leader && leader_on_other);
  EXPECT_EQ(other_on_leader->x, static_cast<std::int32_t>(find_local_node(leader.screens)->width))
      << "the other right of the leader on the leader";
  EXPECT_EQ(leader_on_other->x, -other_on_leader->x) << "the leader left of the other on the other";
  EXPECT_EQ(leader_on_other->y, other_on_leader->y);
}

// Taken in from a peer before such stamps were refused: no peer takes a
// layout stamped at the top of the range, nor an edit made on it (it can
// get no higher version), nor does it take theirs. It starts over as a
// layout nobody edited, and the next edit wins again.
TEST(StartLayout, AStoredLayoutStampedBeyondReachStartsOverAsUnedited) {
  ManualClock clock;
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  ScreenLayout layout;
  layout.version = kTop;
  layout.source_id = kTop;
  layout.screens = {with_geometry_stamp(local_at(0, 0), kTop, kTop),
                    with_geometry_stamp(peer_at(2, 1920, 0), kTop, kTop),
                    with_geometry_stamp(peer_at(3, 3840, 0), 100, 9)};
  layout.deleted = {with_geometry_stamp(peer_at(4, 0, 0), kTop, kTop)};

  normalise_start_layout(layout, 1920, 1080, "dev-local", clock);

  EXPECT_EQ(layout.version, kStartLayoutVersion);
  EXPECT_EQ(layout.screens[1].geometry_version, 0u);
  EXPECT_EQ(layout.screens[2].geometry_version, 100u) << "a stamp within reach stays";
  EXPECT_EQ(layout.deleted[0].geometry_version, 0u);
  EXPECT_TRUE(remote_layout_is_newer(layout, now_ms(clock) - 1000, 777, clock)) << "a peer's layout is taken";
  ScreenLayout edited = layout;
  stamp_gui_layout(edited, true, clock);
  ScreenLayout peers = layout;
  peers.version = now_ms(clock) - 1000;
  peers.source_id = kTop;
  EXPECT_TRUE(remote_layout_is_newer(peers, edited.version, edited.source_id, clock)) << "an edit here is taken";
}

// Taken from peers a moment after a layout stamped near the bound of
// reach: edits on it stand beyond the bound for a while. Kept across a
// restart, so that the peers' next stamps on it are still taken here.
TEST(StartLayout, AStoredLayoutTakenJustBeyondReachIsKept) {
  ManualClock clock;
  const std::uint64_t beyond = now_ms(clock) + kVersionReach + 3 * kEditLead;
  ScreenLayout layout;
  layout.version = beyond;
  layout.source_id = 777;
  layout.screens = {with_geometry_stamp(local_at(0, 0), beyond, 777),
                    with_geometry_stamp(peer_at(2, 1920, 0), beyond, 777)};

  normalise_start_layout(layout, 1920, 1080, "dev-local", clock);

  EXPECT_EQ(layout.version, beyond);
  EXPECT_EQ(layout.screens[1].geometry_version, beyond);
  EXPECT_TRUE(remote_layout_is_newer(layout, beyond + kEditLead, 777, clock)) << "a peer's edit on it is taken";
}

TEST(StartLayout, SameSizeAtScaleOneThousandLeavesTheStampAlone) {
  ManualClock clock;
  ScreenLayout layout;
  layout.screens = {with_geometry_stamp(local_at(0, 0, 1920, 1080), 42, 9)};
  set_local_screen_size(layout, 1920, 1080, clock);
  EXPECT_EQ(layout.screens[0].geometry_version, 42u);
  set_local_screen_size(layout, 2560, 1440, clock);
  EXPECT_EQ(layout.screens[0].geometry_version, now_ms(clock));
  EXPECT_EQ(layout.screens[0].geometry_source_id, device_id_hash("dev-local"));
}

TEST(ShareState, SwitchesStampOnlyRealChanges) {
  ManualClock clock;
  ScreenLayout layout;
  layout.screens = {with_sharing(local_at(0, 0), false, now_ms(clock) + 500, 0)};
  const ScreenNodeId local = ScreenNodeId::local();

  EXPECT_TRUE(set_node_enabled(layout, local, true, clock));
  // The version never goes back, even when the clock lags behind it.
  EXPECT_EQ(layout.screens[0].enabled_version, now_ms(clock) + 501);
  EXPECT_EQ(layout.screens[0].enabled_source_id, device_id_hash("dev-local"));
  EXPECT_FALSE(set_node_enabled(layout, local, true, clock));
  EXPECT_EQ(layout.screens[0].enabled_version, now_ms(clock) + 501);

  EXPECT_TRUE(set_node_online(layout, local, true, clock));
  EXPECT_FALSE(set_node_online(layout, ScreenNodeId::peer(ip4(9)), true, clock));
}

}  // namespace
}  // namespace pondrel::screen_layout
