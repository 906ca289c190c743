#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/fnv.hpp"
#include "common/record.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

SocketAddr v6_link_local() {
  std::array<std::uint8_t, 16> ip{0xfe, 0x80};
  ip[15] = 1;
  return SocketAddr::v6(ip, 19877);
}

TEST(IdentityKey, NamesNodesByDeviceThenLocalThenAddress) {
  struct Case {
    ScreenNode node;
    std::string key;
  };
  const std::vector<Case> cases = {
      {make_node(ScreenNodeId::peer(ip4(5)), "abc", "", 0, 0), "device:abc"},
      {make_node(ScreenNodeId::peer(ip4(5)), " abc ", "", 0, 0), "device: abc "},
      {make_node(ScreenNodeId::local(), "  ", "", 0, 0), "local"},
      {make_node(ScreenNodeId::peer(ip4(5)), "\t \u3000", "", 0, 0), "addr:10.0.0.5:19877"},
      {make_node(ScreenNodeId::peer(ip4(5)), std::nullopt, "", 0, 0), "addr:10.0.0.5:19877"},
      {make_node(ScreenNodeId::peer(v6_link_local()), std::nullopt, "", 0, 0), "addr:[fe80::1]:19877"},
  };
  for (const auto& c : cases) EXPECT_EQ(identity_key(c.node), c.key);
  EXPECT_EQ(socket_addr_label(v6_link_local()), "fe80::1:19877");
  EXPECT_EQ(socket_addr_label(ip4(5)), "10.0.0.5:19877");
  EXPECT_EQ(to_string(ScreenNodeId::peer(ip4(5))), "Peer(10.0.0.5:19877)");
  EXPECT_EQ(to_string(ScreenNodeId::local()), "Local");
}

TEST(Lookup, MatchesByDeviceIdThenAddress) {
  const ScreenNode node = peer_at(2, 0, 0);  // device "dev-2" at 10.0.0.2
  struct Case {
    std::optional<std::string_view> device;
    SocketAddr addr;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"dev-2", ip4(9), true},       // device id wins over another address
      {"dev-9", ip4(2), true},       // a differing device id still compares the address
      {"dev-9", ip4(9), false},
      {"   ", ip4(9), false},        // a blank device id is no device id
      {std::nullopt, ip4(2), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screen_node_matches(node, c.device, c.addr), c.matches) << c.device.value_or("-");

  ScreenNodes nodes = {peer_at(2, 0, 0), peer_at(3, 0, 0)};
  nodes[1].device_id = "moved";
  EXPECT_EQ(find_peer_node(nodes, "moved", ip4(2)), &nodes[1]);
  EXPECT_EQ(find_peer_node(nodes, "unknown", ip4(2)), &nodes[0]);
  EXPECT_EQ(find_peer_node(nodes, std::nullopt, ip4(4)), nullptr);

  ScreenLayout layout;
  layout.deleted = {peer_at(4, 0, 0)};
  EXPECT_TRUE(is_deleted_peer(layout, ip4(9), "dev-4"));
  EXPECT_FALSE(is_deleted_peer(layout, ip4(9), "dev-2"));
}

TEST(History, RecentKeepsTenNewestFirstOnePerKey) {
  ScreenLayout layout;
  for (std::uint8_t i = 1; i <= 11; ++i) remember_recent_node(layout, peer_at(i, 0, 0));
  ASSERT_EQ(layout.recent.size(), 10u);
  EXPECT_EQ(identity_key(layout.recent.front()), "device:dev-11");
  EXPECT_EQ(identity_key(layout.recent.back()), "device:dev-2");  // dev-1 dropped

  remember_recent_node(layout, peer_at(5, 7, 7));
  ASSERT_EQ(layout.recent.size(), 10u);
  EXPECT_EQ(layout.recent.front().x, 7);
  const auto recent_keys = identity_keys(layout.recent);
  EXPECT_EQ(std::count(recent_keys.begin(), recent_keys.end(), "device:dev-5"), 1);

  layout.deleted = {peer_at(1, 0, 0), peer_at(1, 1, 1), peer_at(2, 0, 0)};
  dedupe_deleted_screen_nodes(layout);
  EXPECT_EQ(identity_keys(layout.deleted), (std::vector<std::string>{"device:dev-1", "device:dev-2"}));
  EXPECT_EQ(layout.deleted[0].x, 0);  // the first of a key stays
}

TEST(History, PruneDropsDeletedScreensThatAreBack) {
  ScreenLayout layout;
  ScreenNode same_id = peer_at(3, 0, 0);
  same_id.device_id.reset();
  layout.screens = {local_at(0, 0), peer_at(2, 0, 0), same_id};
  ScreenNode by_device = make_node(ScreenNodeId::peer(ip4(9)), "dev-2", "", 0, 0);
  ScreenNode by_id = make_node(ScreenNodeId::peer(ip4(3)), "other", "", 0, 0);
  ScreenNode gone = peer_at(4, 0, 0);
  layout.deleted = {by_device, by_id, gone};
  prune_deleted_screen_nodes(layout);
  EXPECT_EQ(identity_keys(layout.deleted), (std::vector<std::string>{"device:dev-4"}));
}

TEST(History, WireRecentListSkipsScreensAndRepeats) {
  ScreenLayout layout;
  layout.screens = {local_at(0, 0), peer_at(2, 0, 0)};
  layout.deleted = {peer_at(3, 0, 0), peer_at(2, 0, 0)};
  layout.recent = {peer_at(3, 0, 0), peer_at(4, 0, 0)};
  for (std::uint8_t i = 10; i < 20; ++i) layout.recent.push_back(peer_at(i, 0, 0));
  const ScreenNodes wire = wire_recent_list(layout);
  ASSERT_EQ(wire.size(), 10u);
  EXPECT_EQ(identity_key(wire[0]), "device:dev-3");
  EXPECT_EQ(identity_key(wire[1]), "device:dev-4");
  EXPECT_EQ(identity_key(wire[9]), "device:dev-17");
}

TEST(Stamps, IncomingWinsFromAnotherSourceOrWithAHigherVersion) {
  struct Case {
    std::uint64_t in_v, in_s, cur_v, cur_s;
    bool newer;
  };
  const std::vector<Case> cases = {
      {5, 1, 9, 2, true},    // another machine's change wins even when older
      {9, 1, 5, 1, true},
      {5, 1, 5, 1, false},   // same source, same version: stale
      {4, 1, 5, 1, false},
      {5, 0, 9, 2, false},   // unknown source: only a higher version wins
      {9, 2, 5, 0, true},
      {5, 2, 5, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stamp_is_newer(c.in_v, c.in_s, c.cur_v, c.cur_s), c.newer)
        << c.in_v << "/" << c.in_s << " vs " << c.cur_v << "/" << c.cur_s;
}

TEST(Stamps, GeometryStampNeverGoesBack) {
  ManualClock clock(1'000);
  ScreenNode n = peer_at(2, 0, 0);
  stamp_node_geometry(n, 0, clock);
  EXPECT_EQ(n.geometry_version, 1'000u);
  EXPECT_EQ(n.geometry_source_id, 0u);
  n.geometry_version = 5'000;  // already in the future
  stamp_node_geometry(n, 42, clock);
  EXPECT_EQ(n.geometry_version, 5'001u);
  EXPECT_EQ(n.geometry_source_id, 42u);
  n.geometry_version = std::numeric_limits<std::uint64_t>::max();
  stamp_node_geometry(n, 0, clock);
  EXPECT_EQ(n.geometry_version, std::numeric_limits<std::uint64_t>::max());

  EXPECT_EQ(now_ms(ManualClock(-5)), 1u);
  EXPECT_EQ(now_ms(ManualClock(1'700'000'000'123)), 1'700'000'000'123u);
}

TEST(Stamps, SourcesFromDeviceIdHash) {
  EXPECT_EQ(device_id_hash(""), 0u);
  EXPECT_EQ(device_id_hash(" \t"), 0u);
  EXPECT_EQ(device_id_hash("a"), 0xaf63dc4c8601ec8cULL);  // published FNV-1a test vector
  EXPECT_EQ(device_id_hash(" a"), fnv1a_64(std::string_view(" a")));  // untrimmed text hashed

  const std::uint64_t local_hash = device_id_hash("dev-local");
  ScreenLayout none;
  EXPECT_EQ(layout_source_id(none), 1u);
  EXPECT_EQ(local_stamp_source(none), 1u);

  ScreenLayout with_local;
  with_local.screens = {with_geometry_stamp(local_at(0, 0), 1, 77)};
  EXPECT_EQ(layout_source_id(with_local), 77u);     // geometry source before the hash
  EXPECT_EQ(local_stamp_source(with_local), local_hash);  // hash before the geometry source
  with_local.source_id = 99;
  EXPECT_EQ(layout_source_id(with_local), 99u);
  EXPECT_EQ(local_stamp_source(with_local), local_hash);
  with_local.screens[0].device_id.reset();
  EXPECT_EQ(local_stamp_source(with_local), 77u);
  with_local.screens[0].geometry_source_id = 0;
  EXPECT_EQ(local_stamp_source(with_local), 99u);
  with_local.source_id = 0;
  EXPECT_EQ(local_stamp_source(with_local), 1u);
  EXPECT_EQ(layout_source_id(with_local), 1u);
}

TEST(Geometry, ScaledToLogical) {
  struct Case {
    std::uint32_t size, scale;
    std::int32_t logical;
  };
  const std::vector<Case> cases = {
      {1920, 1000, 1920}, {2880, 2000, 1440}, {0, 1000, 1},   {100, 0, 400},
      {100, 250, 400},    {3, 2000, 2},       {5, 2000, 3},   {1, 8000, 1},
      {8000, 9000, 1000}, {1000, 1500, 667},  {0xFFFFFFFFu, 250, kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaled_to_logical(c.size, c.scale), c.logical) << c.size << "@" << c.scale;
}

TEST(Geometry, RectanglesIntersectOrTouchAlongEdgesOnly) {
  const Rect a{0, 0, 100, 100};
  struct Case {
    Rect b;
    bool intersect, touch;
  };
  const std::vector<Case> cases = {
      {{100, 0, 100, 100}, false, true},    // side by side
      {{0, 100, 100, 100}, false, true},    // stacked
      {{100, 100, 100, 100}, false, false}, // corner only
      {{-100, -100, 100, 100}, false, false},
      {{50, 50, 100, 100}, true, false},
      {{0, 0, 100, 100}, true, false},
      {{100, 99, 10, 10}, false, true},     // partial edge
      {{101, 0, 100, 100}, false, false},   // gap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rects_intersect(a, c.b), c.intersect) << c.b.x << "," << c.b.y;
    EXPECT_EQ(rects_touch(a, c.b), c.touch) << c.b.x << "," << c.b.y;
  }
  // At the plane's far end the sums do not wrap round to its other side: a
  // rectangle running past the largest coordinate overlaps what lies under
  // it, one that ends there touches one that starts there, and one that
  // covers the last coordinate touches nothing at the plane's near end.
  EXPECT_TRUE(rects_intersect(Rect{kMax - 10, 0, 20, 10}, Rect{kMax - 5, 0, 1, 1}));
  EXPECT_TRUE(rects_touch(Rect{kMax - 10, 0, 10, 10}, Rect{kMax, 0, 5, 10}));
  EXPECT_FALSE(rects_touch(Rect{kMax - 10, 0, 11, 10}, Rect{kMin, 0, 5, 10}));
  EXPECT_FALSE(rects_intersect(Rect{kMin, kMin, 1, 1}, Rect{kMax, kMax, 2, 2}));
}

TEST(Conversion, NodeToWireScreen) {
  ScreenNode local = with_sharing(with_online(local_at(-5, 7)), true, 11, 12);
  local = with_geometry_stamp(local, 13, 14);
  wire::LayoutScreen s = layout_screen_from_node(local);
  EXPECT_EQ(s.id, wire_local());
  EXPECT_EQ(s.device_id, "dev-local");
  EXPECT_EQ(s.label, "Here");
  EXPECT_TRUE(s.online);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.enabled_version, 11u);
  EXPECT_EQ(s.enabled_source_id, 12u);
  EXPECT_EQ(s.x, -5);
  EXPECT_EQ(s.y, 7);
  EXPECT_EQ(s.w, 1920u);
  EXPECT_EQ(s.h, 1080u);
  EXPECT_EQ(s.scale_milli, 1000u);

  EXPECT_EQ(layout_screen_from_node(peer_at(2, 0, 0)).id, wire_peer("dev-2", ip4(2)));
  ScreenNode anonymous = peer_at(3, 0, 0);
  anonymous.device_id.reset();
  wire::LayoutScreen a = layout_screen_from_node(anonymous);
  EXPECT_EQ(a.id, wire_peer("10.0.0.3:19877", ip4(3)));
  EXPECT_EQ(a.device_id, std::nullopt);
}

TEST(Conversion, WireScreenToNode) {
  const SocketAddr origin = ip4(2);
  struct Case {
    const char* name;
    wire::LayoutScreen screen;
    std::optional<ScreenNodeId> id;  // nothing: no node
    std::optional<std::string> device;
    std::string label;
    std::uint32_t w, h, scale;
  };
  auto screen = [](wire::LayoutScreenId id, std::optional<std::string> dev, std::string label,
                   std::uint32_t w, std::uint32_t h, std::uint32_t scale) {
    wire::LayoutScreen s = wire_screen(std::move(id), std::move(dev), std::move(label), 3, 4, w, h);
    s.scale_milli = scale;
    return s;
  };
  const std::vector<Case> cases = {
      {"sender's own screen", screen(wire_local(), std::nullopt, "B", 10, 10, 1000),
       ScreenNodeId::peer(origin), "dev-2", "B", 10, 10, 1000},
      {"peer without device id", screen(wire_peer("dev-3", ip4(3)), std::nullopt, " ", 0, 5, 0),
       ScreenNodeId::peer(ip4(3)), "dev-3", "10.0.0.3:19877", 1, 5, 250},
      {"screen device id first", screen(wire_peer("p", ip4(3)), "dev-x", "X", 1, 1, 9000),
       ScreenNodeId::peer(ip4(3)), "dev-x", "X", 1, 1, 8000},
      {"scale just above the floor", screen(wire_local(), std::nullopt, "B", 1, 1, 251),
       ScreenNodeId::peer(origin), "dev-2", "B", 1, 1, 251},
      {"this machine's screen", screen(wire_peer("dev-local", ip4(1)), std::nullopt, "", 1, 1, 1000),
       std::nullopt, std::nullopt, "", 0, 0, 0},
      {"this machine by screen device", screen(wire_peer("x", ip4(1)), "dev-local", "", 1, 1, 1000),
       std::nullopt, std::nullopt, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::LayoutScreen s = c.screen;
    s.online = true;
    s.enabled = true;
    s.enabled_version = 8;
    s.enabled_source_id = 9;
    auto n = screen_node_from_layout_screen(s, origin, "dev-2", "dev-local");
    if (!c.id) {
      EXPECT_FALSE(n.has_value());
      continue;
    }
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->id, *c.id);
    EXPECT_EQ(n->device_id, c.device);
    EXPECT_EQ(n->label, c.label);
    EXPECT_EQ(n->width, c.w);
    EXPECT_EQ(n->height, c.h);
    EXPECT_EQ(n->scale_milli, c.scale);
    EXPECT_EQ(n->x, 3);
    EXPECT_EQ(n->y, 4);
    EXPECT_TRUE(n->online && n->enabled);
    EXPECT_EQ(n->enabled_version, 8u);
    EXPECT_EQ(n->enabled_source_id, 9u);
    EXPECT_EQ(n->geometry_version, 0u);
    EXPECT_EQ(n->geometry_source_id, 0u);
  }
}

TEST(Conversion, NewLocalNodeAndLayoutMessage) {
  ManualClock clock(1'700'000'000'000);
  ScreenNode n = new_local_screen_node(0, 900, clock);
  EXPECT_EQ(n.id, ScreenNodeId::local());
  EXPECT_EQ(n.label, "This device");
  EXPECT_EQ(n.device_id, std::nullopt);
  EXPECT_TRUE(n.online && n.enabled);
  EXPECT_EQ(n.enabled_version, 1'700'000'000'000u);
  EXPECT_EQ(n.geometry_version, 1'700'000'000'000u);
  EXPECT_EQ(n.width, 1u);
  EXPECT_EQ(n.height, 900u);
  EXPECT_EQ(n.scale_milli, 1000u);
  EXPECT_EQ(record::encoded_size(make_node(ScreenNodeId::local(), std::nullopt, "", 0, 0)), 67u);
  EXPECT_EQ(record::encoded_size(ScreenLayout{}), 40u);

  ScreenLayout layout;
  layout.version = 5;
  layout.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
  layout.deleted = {peer_at(3, 0, 0)};
  layout.recent = {peer_at(2, 0, 0), peer_at(4, 0, 0)};
  LayoutMessage m = build_layout_message(layout);
  EXPECT_EQ(m.layout_version, 5u);
  EXPECT_EQ(m.layout_source_id, device_id_hash("dev-local"));  // never stamped, still a source
  ASSERT_EQ(m.screens.size(), 2u);
  EXPECT_EQ(m.screens[1].id, wire_peer("dev-2", ip4(2)));
  ASSERT_EQ(m.deleted.size(), 1u);
  ASSERT_EQ(m.recent.size(), 2u);  // deleted dev-3, then dev-4; dev-2 is a screen
  EXPECT_EQ(m.recent[0].device_id, "dev-3");
  EXPECT_EQ(m.recent[1].device_id, "dev-4");
}

}  // namespace
}  // namespace pondrel::screen_layout
