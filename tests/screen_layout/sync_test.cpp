#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/sync.hpp"
#include "support/log_capture.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

const std::uint64_t kHere = device_id_hash("dev-local");
constexpr std::uint64_t kTheirs = 777;

// This machine's screen: at (100, 50), shared, stamped by this machine.
ScreenNode here() {
  return with_geometry_stamp(with_sharing(with_online(local_at(100, 50)), true, 100, kHere), 100, kHere);
}

ScreenNode node_b(std::int32_t x, std::int32_t y) {
  return make_node(ScreenNodeId::peer(ip4(2)), "dev-2", "B", x, y);
}

// The sender's picture of this machine, the anchor of a received layout.
wire::LayoutScreen anchor_at(std::int32_t x, std::int32_t y) {
  return wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", x, y);
}

wire::LayoutScreen b_own(std::int32_t x, std::int32_t y) {
  return wire_screen(wire_local(), "dev-2", "B", x, y);
}

wire::LayoutScreen known(std::uint8_t last, std::string label, std::int32_t x, std::int32_t y) {
  const std::string device = "dev-" + std::to_string(last);
  return wire_screen(wire_peer(device, ip4(last)), device, std::move(label), x, y);
}

RemoteLayout from(std::uint8_t last, std::uint64_t version, std::vector<wire::LayoutScreen> screens) {
  RemoteLayout ev;
  ev.device_id = "dev-" + std::to_string(last);
  ev.addr = ip4(last);
  ev.layout_version = version;
  ev.layout_source_id = kTheirs;
  ev.screens = std::move(screens);
  return ev;
}

struct MergeCase {
  const char* name;
  ScreenLayout before;
  RemoteLayout event;
  bool changed;
  std::uint64_t version, source;  // the layout's stamp afterwards
  ScreenNodes screens;
  ScreenNodes deleted;
  std::vector<std::string> recent_keys;
};

ScreenLayout layout_of(ScreenNodes screens, ScreenNodes deleted = {}) {
  return ScreenLayout{100, kHere, std::move(screens), std::move(deleted), {}};
}

std::vector<MergeCase> merge_cases() {
  std::vector<MergeCase> cases;
  cases.push_back({"received layout shifted by its anchor",
                   layout_of({here()}),
                   from(2, 200, {b_own(1920, 0), anchor_at(0, 0)}),
                   true, 200, kTheirs,
                   {here(), with_geometry_stamp(node_b(2020, 50), 200, kTheirs)},
                   {},
                   {"device:dev-2"}});
  {
    wire::LayoutScreen anonymous_anchor = anchor_at(0, 0);
    anonymous_anchor.device_id.reset();
    std::get<wire::LayoutScreenId::Peer>(anonymous_anchor.id.value).device_id = "old-name";
    cases.push_back({"anchor is the only Peer screen when none carries our id",
                     layout_of({here()}),
                     from(2, 200, {b_own(1920, 0), anonymous_anchor}),
                     true, 200, kTheirs,
                     {here(), with_geometry_stamp(node_b(2020, 50), 200, kTheirs)},
                     {},
                     {"device:dev-2"}});
  }
  {
    wire::LayoutScreen us_again = wire_screen(wire_peer("x", ip4(7)), "dev-local", "Ghost", 5000, 0);
    cases.push_back({"our own device is never imported",
                     layout_of({here()}),
                     from(2, 200, {b_own(1920, 0), anchor_at(0, 0), us_again, known(3, "C", -1920, 0)}),
                     true, 200, kTheirs,
                     {here(), with_geometry_stamp(node_b(2020, 50), 200, kTheirs),
                      with_geometry_stamp(make_node(ScreenNodeId::peer(ip4(3)), "dev-3", "C", -1820, 50),
                                          200, kTheirs)},
                     {},
                     {"device:dev-3", "device:dev-2"}});
  }
  {
    RemoteLayout ev = from(2, 200, {b_own(0, 0), known(3, "C", 0, 0), known(4, "D", 0, 0)});
    ev.recent = {known(5, "E", 0, 0)};
    cases.push_back({"no anchor: only the history lists change",
                     layout_of({here()}), ev,
                     true, 100, kHere,
                     {here()},
                     {},
                     {"device:dev-5"}});
  }
  {
    RemoteLayout ev = from(3, 120, {anchor_at(0, 0)});
    ev.deleted = {known(2, "B", 0, 0)};
    ScreenNode gone = with_geometry_stamp(node_b(2020, 50), 120, kTheirs);
    cases.push_back({"deletion from another machine removes the screen",
                     layout_of({here(), with_geometry_stamp(with_online(node_b(2020, 50)), 150, kHere)}), ev,
                     true, 120, kTheirs,
                     {here()},
                     {gone},
                     {"device:dev-2"}});
    cases.push_back({"older deletion from the screen's own stamp source is ignored",
                     layout_of({here(), with_geometry_stamp(node_b(2020, 50), 150, kTheirs)}), ev,
                     true, 120, kTheirs,
                     {here(), with_geometry_stamp(node_b(2020, 50), 150, kTheirs)},
                     {},
                     {}});
    cases.push_back({"deletion of a screen we don't show is remembered",
                     layout_of({here()}), ev,
                     true, 120, kTheirs,
                     {here()},
                     {node_b(0, 0)},
                     {"device:dev-2"}});
  }
  {
    wire::LayoutScreen b = b_own(0, 500);
    b.online = true;
    b.enabled = true;
    b.enabled_version = 300;
    b.enabled_source_id = kTheirs;
    ScreenNode before = with_sharing(with_geometry_stamp(node_b(2020, 50), 150, kTheirs), false, 10, 42);
    ScreenNode after = with_sharing(with_geometry_stamp(node_b(2020, 550), 200, kTheirs), true, 300, kTheirs);
    cases.push_back({"received online is not taken; newer sharing and geometry are",
                     layout_of({here(), before}),
                     from(2, 200, {b, anchor_at(-1920, 0)}),
                     true, 200, kTheirs,
                     {here(), after},
                     {},
                     {"device:dev-2"}});
  }
  {
    ScreenNode newer_here = with_geometry_stamp(node_b(2020, 50), 300, kTheirs);
    cases.push_back({"stale geometry from the same source is ignored",
                     layout_of({here(), newer_here}),
                     from(2, 200, {b_own(0, 500), anchor_at(-1920, 0)}),
                     true, 200, kTheirs,
                     {here(), newer_here},
                     {},
                     {"device:dev-2"}});
  }
  {
    wire::LayoutScreen anchor = anchor_at(0, 0);
    anchor.enabled = false;
    anchor.enabled_version = 300;
    anchor.enabled_source_id = kTheirs;
    ScreenNode off = with_sharing(here(), false, 300, kTheirs);
    cases.push_back({"anchor's newer sharing flag switches the local screen",
                     layout_of({here()}),
                     from(2, 200, {anchor}),
                     true, 200, kTheirs,
                     {off},
                     {},
                     {}});
  }
  cases.push_back({"screen deleted here stays deleted but follows the sender",
                   layout_of({here()}, {with_geometry_stamp(node_b(0, 0), 150, kHere)}),
                   from(2, 200, {b_own(1920, 0), anchor_at(0, 0)}),
                   true, 200, kTheirs,
                   {here()},
                   {with_geometry_stamp(node_b(2020, 50), 200, kTheirs)},
                   {"device:dev-2"}});
  cases.push_back({"same stamp and nothing new changes nothing",
                   ScreenLayout{200, kTheirs, {here(), with_geometry_stamp(node_b(2020, 50), 200, kTheirs)}, {}, {}},
                   from(2, 200, {b_own(1920, 0), anchor_at(0, 0)}),
                   false, 200, kTheirs,
                   {here(), with_geometry_stamp(node_b(2020, 50), 200, kTheirs)},
                   {},
                   {"device:dev-2"}});
  return cases;
}

TEST(Merge, AppliesReceivedLayoutsByTable) {
  for (const auto& c : merge_cases()) {
    SCOPED_TRACE(c.name);
    ScreenLayout layout = c.before;
    EXPECT_EQ(merge_remote_layout(layout, c.event, "dev-local"), c.changed);
    EXPECT_EQ(layout.version, c.version);
    EXPECT_EQ(layout.source_id, c.source);
    ASSERT_EQ(layout.screens.size(), c.screens.size());
    for (std::size_t i = 0; i < c.screens.size(); ++i)
      EXPECT_EQ(layout.screens[i], c.screens[i]) << "screen " << i << " " << identity_key(c.screens[i]);
    EXPECT_EQ(layout.deleted, c.deleted);
    EXPECT_EQ(identity_keys(layout.recent), c.recent_keys);
  }
}

TEST(Merge, WholeLayoutStampDecidesWhatIsMerged) {
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::uint64_t our_version, our_source, in_version, in_source;
    bool newer;
  };
  const std::vector<Case> cases = {
      // Whole stamps are in one order on every machine: a later version,
      // and of equal versions the larger known source.
      {"another machine's later edit wins", 100, kHere, 150, kTheirs, true},
      {"another machine's older edit is stale", 100, kHere, 50, kTheirs, false},
      {"of equal versions the larger source wins", 100, kTheirs, 100, kHere, true},
      {"of equal versions the smaller source is stale", 100, kHere, 100, kTheirs, false},
      {"an unknown source wins no tie", 100, kTheirs, 100, 0, false},
      {"nor does one over an unknown source", 100, 0, 100, kTheirs, false},
      {"our own older stamp is stale", 100, kHere, 100, kHere, false},
      {"our own later stamp wins", 100, kHere, 101, kHere, true},
      // What a fresh link sends at first: a start layout, whose source is a
      // stand-in. It must not take back an edit made here.
      {"an unedited layout after our edit", 100, kHere, 1, 1, false},
      {"an unedited layout of a known machine after our edit", 100, kHere, 1, kTheirs, false},
      {"two unedited layouts", 1, 0, 1, 1, false},
      {"an edit over our unedited layout", 1, 0, 50, kTheirs, true},
      // A version with no room above it: every edit after it would tie with
      // it, and its source would win for good.
      {"a version at the top of the range", 100, kHere, kTop, kTop, false},
      {"a version further ahead of the clock than any stamp gets", 100, kHere, kNow + kVersionReach + 1, kTheirs,
       false},
      {"a version as far ahead as that", 100, kHere, kNow + kVersionReach, kTheirs, true},
      // Beyond reach of the clock, but on top of a layout this machine took
      // moments ago, stamped near the bound: an edit on it, a proposal on
      // that edit; no further.
      {"an edit on the layout held, beyond reach", kNow + kVersionReach - 1, kTheirs,
       kNow + kVersionReach - 1 + kEditLead, kHere, true},
      {"a proposal on that edit", kNow + kVersionReach - 1, kTheirs, kNow + kVersionReach + kEditLead, kHere, true},
      {"further above the layout held than that, beyond reach", kNow + kVersionReach - 1, kTheirs,
       kNow + kVersionReach + kTakenLead, kHere, false},
      {"the top of the range, far above the layout held", kNow + kVersionReach - 1, kTheirs, kTop, kTop, false},
  };
  const ManualClock clock(kNow);
  for (const Case& c : cases) {
    ScreenLayout layout = layout_of({here()});
    layout.version = c.our_version;
    layout.source_id = c.our_source;
    EXPECT_EQ(remote_layout_is_newer(layout, c.in_version, c.in_source, clock), c.newer) << c.name;
  }
}

// Whatever a machine stamps on top of a layout it took (an edit, a
// proposal, a proposal on that edit by a core that took it first) is taken
// by a machine that holds that layout: also where the layout was stamped
// near the bound of reach a moment ago, or above it by such steps.
TEST(Merge, WhatAMachineStampsOnALayoutItTookIsTakenWhereverThatLayoutIsHeld) {
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  const ManualClock clock(kNow);
  for (const std::uint64_t held : {kNow - 5'000, kNow + 30'000, kNow + kVersionReach - 1,
                                   kNow + kVersionReach + 3 * kEditLead}) {
    SCOPED_TRACE("held " + std::to_string(held));
    ScreenLayout taken = layout_of({here()});
    taken.version = held;
    taken.source_id = kTheirs;
    ScreenLayout edited = taken;
    stamp_gui_layout(edited, true, clock);
    ScreenLayout proposed = taken;
    stamp_proposal(proposed);
    ScreenLayout on_the_edit = edited;
    on_the_edit.source_id = kTheirs;
    stamp_proposal(on_the_edit);
    on_the_edit.source_id = kTheirs;
    for (const ScreenLayout* stamped : {&edited, &proposed, &on_the_edit})
      EXPECT_TRUE(remote_layout_is_newer(taken, stamped->version, stamped->source_id, clock)) << stamped->version;
  }
}

TEST(Merge, RemoteCoordinatesClampToTheI32Range) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  pondrel::testing::LogCapture log("warn");
  EXPECT_EQ(convert_remote_coordinate(100, 1920, 0, "x"), 2020);
  EXPECT_EQ(convert_remote_coordinate(kMax, kMax, kMin, "x"), kMax);
  EXPECT_EQ(convert_remote_coordinate(kMin, kMin, kMax, "y"), kMin);
  EXPECT_EQ(convert_remote_coordinate(kMax, 0, 0, "y"), kMax);
  const std::string text = log.text();
  EXPECT_NE(text.find("[layout:sync] remote x coordinate overflow local_origin=2147483647 "
                      "remote_value=2147483647 remote_self=-2147483648 result=6442450942 "
                      "clamped=2147483647"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[layout:sync] remote y coordinate underflow local_origin=-2147483648 "
                      "remote_value=-2147483648 remote_self=2147483647 result=-6442450943 "
                      "clamped=-2147483648"),
            std::string::npos)
      << text;

  // Through a whole merge: a peer far beyond the range lands on its edge.
  ScreenLayout layout = layout_of({here()});
  merge_remote_layout(layout, from(2, 200, {b_own(kMax, 0), anchor_at(-100, 0)}), "dev-local");
  ASSERT_EQ(layout.screens.size(), 2u);
  EXPECT_EQ(layout.screens[1].x, kMax);
}

TEST(PeerNode, EnsurePeerNodeByTable) {
  struct Case {
    const char* name;
    ScreenLayout before;
    SocketAddr addr;
    std::optional<std::string_view> device;
    ScreenNodes screens;
    std::vector<std::string> deleted_keys;
    std::vector<std::string> recent_keys;
  };
  // Added by the core, not placed by the user: the core's own source.
  const std::uint64_t core_source = core_stamp_source(layout_of({here()}));
  ScreenNode fresh = make_node(ScreenNodeId::peer(ip4(2)), "dev-2", "10.0.0.2:19877", 2020, 50);
  fresh.geometry_source_id = core_source;
  ScreenNode second = make_node(ScreenNodeId::peer(ip4(3)), "dev-3", "10.0.0.3:19877", 2260, 130);
  second.geometry_source_id = core_source;
  ScreenNode unlabelled = node_b(5, 5);
  unlabelled.label = " ";
  unlabelled.id = ScreenNodeId::peer(ip4(9));
  ScreenNode moved = node_b(5, 5);
  moved.label = "10.0.0.4:19877";
  moved.id = ScreenNodeId::peer(ip4(4));
  ScreenNode lonely = make_node(ScreenNodeId::peer(ip4(2)), std::nullopt, "10.0.0.2:19877", 1920, 0);
  lonely.geometry_source_id = core_stamp_source(ScreenLayout{});

  const std::vector<Case> cases = {
      {"new peer beside the local screen", layout_of({here()}), ip4(2), "dev-2",
       {here(), fresh}, {}, {"device:dev-2"}},
      {"next new peer is staggered", layout_of({here(), fresh}), ip4(3), "dev-3",
       {here(), fresh, second}, {}, {"device:dev-3"}},
      {"known device at a new address", layout_of({here(), unlabelled}), ip4(4), "dev-2",
       {here(), moved}, {}, {"device:dev-2"}},
      {"deletion by another machine is forgotten",
       layout_of({here()}, {with_geometry_stamp(node_b(0, 0), 9, kTheirs)}), ip4(2), "dev-2",
       {here(), fresh}, {}, {"device:dev-2"}},
      {"deletion made here stays", layout_of({here()}, {with_geometry_stamp(node_b(0, 0), 9, kHere)}),
       ip4(2), "dev-2", {here()}, {"device:dev-2"}, {"device:dev-2"}},
      {"no local screen: placed beside a default one", ScreenLayout{}, ip4(2), std::nullopt,
       {lonely}, {}, {"addr:10.0.0.2:19877"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLayout layout = c.before;
    ensure_peer_node(layout, c.addr, c.device);
    EXPECT_EQ(layout.screens, c.screens);
    EXPECT_EQ(identity_keys(layout.deleted), c.deleted_keys);
    EXPECT_EQ(identity_keys(layout.recent), c.recent_keys);
  }
}

TEST(GuiLayout, StampsEveryNodeWithAFreshVersion) {
  ManualClock clock(1'700'000'000'000);
  ScreenLayout layout;
  layout.version = 5;
  layout.source_id = 0;
  layout.screens = {with_online(local_at(0, 0), false), with_online(node_b(0, 0))};
  layout.deleted = {make_node(ScreenNodeId::peer(ip4(3)), "dev-3", "C", 0, 0)};
  layout.recent = {make_node(ScreenNodeId::peer(ip4(4)), "dev-4", "D", 0, 0)};

  stamp_gui_layout(layout, true, clock);

  EXPECT_TRUE(layout.screens[0].online);
  EXPECT_EQ(layout.screens[1].y, 1080);  // compacted off the local screen
  EXPECT_EQ(layout.version, 1'700'000'000'000u);
  EXPECT_EQ(layout.source_id, kHere);
  for (const ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent}) {
    for (const auto& n : *list) {
      EXPECT_EQ(n.geometry_version, layout.version) << identity_key(n);
      EXPECT_EQ(n.geometry_source_id, kHere) << identity_key(n);
    }
  }

  // A version from a clock ahead of ours: the edit stands the lead above it
  // that keeps it above proposals made on that version.
  layout.version = 1'800'000'000'000;
  stamp_gui_layout(layout, false, clock);
  EXPECT_EQ(layout.version, 1'800'000'000'000u + kEditLead);
  EXPECT_FALSE(layout.screens[0].online);
}

TEST(SharingFlag, FollowsTheLocalScreen) {
  struct Case {
    std::optional<bool> local_enabled;  // nothing: no local screen
    bool flag_before;
    SharingSwitch result;
    bool flag_after;
  };
  const std::vector<Case> cases = {
      {true, false, SharingSwitch::TurnedOn, true},
      {false, true, SharingSwitch::TurnedOff, false},
      {true, true, SharingSwitch::Unchanged, true},
      {false, false, SharingSwitch::Unchanged, false},
      {std::nullopt, true, SharingSwitch::TurnedOff, false},
      {std::nullopt, false, SharingSwitch::Unchanged, false},
  };
  for (const auto& c : cases) {
    ScreenLayout layout;
    layout.screens = {node_b(0, 0)};
    if (c.local_enabled) layout.screens.push_back(with_sharing(local_at(0, 0), *c.local_enabled, 1, 1));
    bool flag = c.flag_before;
    EXPECT_EQ(sync_local_sharing_flag(layout, flag), c.result);
    EXPECT_EQ(flag, c.flag_after);
  }
}

}  // namespace
}  // namespace pondrel::screen_layout
