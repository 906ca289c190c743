// Settling a dropped screen: tables of small layouts with their exact
// outcome, layouts at the ends of the i32 plane, and a seeded property run
// over random layouts.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/layout_values.hpp"
#include "screen_layout/settle.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"

namespace pondrel::screen_layout {
namespace {
// Its own names: the test program builds as one unit in CI, beside the
// compaction's tests and their helpers of the same names.
namespace settle_test {

using namespace screen_layout::testing;

constexpr std::uint64_t kOldVersion = 500;
constexpr std::uint64_t kOldSource = 7;

ScreenLayout layout_of(ScreenNodes screens) {
  ScreenLayout l;
  for (auto& s : screens) l.screens.push_back(with_geometry_stamp(std::move(s), kOldVersion, kOldSource));
  return l;
}

ScreenNode shared(ScreenNode n) { return with_online(with_sharing(std::move(n), true, 1, 1)); }

struct Placement {
  std::int32_t x, y;
  bool stamped;  // geometry stamp moved to (now, the layout's stamp source)
};

struct SettleCase {
  const char* name;
  ScreenNodes screens;
  ScreenNodeId dropped;
  std::vector<Placement> expected;  // one per screen, in list order
};

TEST(Settle, SettlesDroppedScreensByTable) {
  const ScreenNodeId a = ScreenNodeId::peer(ip4(2));
  const ScreenNodeId b = ScreenNodeId::peer(ip4(3));
  const std::vector<SettleCase> cases = {
      {"side by side: a slight overlap snaps flush",
       {local_at(0, 0), shared(peer_at(2, 1900, 30))}, a, {{0, 0, false}, {1920, 0, true}}},
      {"already flush: nothing moves, stamps stay",
       {local_at(0, 0), shared(peer_at(2, 1920, 0))}, a, {{0, 0, false}, {1920, 0, false}}},
      {"stacked: dropped just below snaps under, left edges aligned",
       {local_at(0, 0), shared(peer_at(2, 40, 1000))}, a, {{0, 0, false}, {0, 1080, true}}},
      // Right of the local screen is nearer to the drop than below it.
      {"corner contact only snaps to an edge",
       {local_at(0, 0), shared(peer_at(2, 1920, 1080))}, a, {{0, 0, false}, {1920, 0, true}}},
      {"dropped onto the local screen goes to the nearest free edge",
       {local_at(0, 0), shared(peer_at(2, 100, 100))}, a, {{0, 0, false}, {0, 1080, true}}},
      {"dropped far away comes back next to the local screen",
       {local_at(0, 0), shared(peer_at(2, 10000, 5000))}, a, {{0, 0, false}, {1920, 0, true}}},
      // 2880x1800 at 2x is 1440x900; 3840x2160 at 1.5x is 2560x1440.
      {"mixed sizes and scales snap by logical size",
       {make_node(ScreenNodeId::local(), "dev-local", "Here", 0, 0, 2880, 1800, 2000),
        shared(peer_at(2, 1500, 100, 3840, 2160, 1500))},
       a, {{0, 0, false}, {1440, 0, true}}},
      // The dropped screen takes the other one's place; that one moves to the
      // anchor nearest its old centre that touches what is placed.
      {"a displaced neighbour moves to the nearest free anchor",
       {local_at(0, 0), shared(peer_at(2, 1920, 0)), shared(peer_at(3, 1900, 0))}, b,
       {{0, 0, false}, {1920, 1080, true}, {1920, 0, true}}},
      {"a dropped local screen stays where it was dropped",
       {local_at(500, 0), shared(peer_at(2, 1920, 0))}, ScreenNodeId::local(),
       {{500, 0, false}, {2420, 0, true}}},
      {"without a local screen snapping still runs",
       {shared(peer_at(2, 0, 0)), shared(peer_at(3, 1900, 10))}, b, {{0, 0, false}, {1920, 0, true}}},
      {"an unknown dropped id changes nothing",
       {local_at(0, 0), shared(peer_at(2, 100, 100))}, ScreenNodeId::peer(ip4(9)),
       {{0, 0, false}, {100, 100, false}}},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(kLayoutNow);
    ScreenLayout layout = layout_of(c.screens);
    const std::uint64_t source = local_stamp_source(layout);
    const ScreenLayout before = layout;
    settle_layout(layout, c.dropped, clock);
    ASSERT_EQ(layout.screens.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      const ScreenNode& n = layout.screens[i];
      EXPECT_EQ(n.x, c.expected[i].x);
      EXPECT_EQ(n.y, c.expected[i].y);
      if (c.expected[i].stamped) {
        EXPECT_EQ(n.geometry_version, static_cast<std::uint64_t>(kLayoutNow));
        EXPECT_EQ(n.geometry_source_id, source);
      } else {
        EXPECT_EQ(n.geometry_version, kOldVersion);
        EXPECT_EQ(n.geometry_source_id, kOldSource);
      }
    }
    EXPECT_EQ(layout.deleted, before.deleted);
    EXPECT_EQ(layout.recent, before.recent);
  }
}

TEST(Settle, AnchorsCentreWithHalvesTruncatedTowardZero) {
  struct Case {
    LayoutBox a;
    std::int64_t w, h;
    std::array<LayoutPoint, 12> expected;
  };
  const std::vector<Case> cases = {
      // 5 high beside 10 high: 2 below the top; 10 beside 5: 2 above it.
      {{0, 0, 10, 10}, 5, 5,
       {{{10, 0}, {10, 5}, {10, 2}, {-5, 0}, {-5, 5}, {-5, 2}, {0, 10}, {5, 10}, {2, 10}, {0, -5}, {5, -5}, {2, -5}}}},
      {{0, 0, 5, 5}, 10, 10,
       {{{5, 0}, {5, -5}, {5, -2}, {-10, 0}, {-10, -5}, {-10, -2}, {0, 5}, {-5, 5}, {-2, 5}, {0, -10}, {-5, -10},
         {-2, -10}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(anchor_positions(c.a, c.w, c.h), c.expected);
}

// Two screens of one class at one distance from the local screen (here on
// the same spot): the one with the smaller node key is placed first and
// keeps the spot; the other goes to the next place.
TEST(Settle, EqualNeighboursArePlacedInNodeKeyOrder) {
  for (bool listed_in_key_order : {true, false}) {
    ManualClock clock(kLayoutNow);
    ScreenNodes screens{local_at(0, 0), shared(peer_at(3, 0, -1080)), shared(peer_at(4, 0, -1080)),
                        shared(peer_at(2, 1920, 0))};
    if (!listed_in_key_order) std::swap(screens[1], screens[2]);
    ScreenLayout layout = layout_of(screens);
    settle_layout(layout, ScreenNodeId::peer(ip4(2)), clock);
    auto at = [&](std::uint8_t last) {
      const ScreenNode* n = find_screen_node(layout.screens, ScreenNodeId::peer(ip4(last)));
      return std::pair(n->x, n->y);
    };
    EXPECT_EQ(at(2), std::pair(1920, 0));
    EXPECT_EQ(at(3), std::pair(0, -1080)) << "\"device:dev-3\" sorts first and keeps its place";
    EXPECT_EQ(at(4), std::pair(0, -2160)) << "then above it";
  }
}

TEST(Settle, ALayoutOverTheCoresScreenCapIsNotSettled) {
  ScreenNodes screens{local_at(0, 0)};
  // Every screen on top of the local one: anything settled would move.
  for (std::size_t i = 0; i < kMaxLayoutScreens; ++i)
    screens.push_back(make_node(ScreenNodeId::peer(numbered_addr(i)), std::nullopt, "p", 0, 0));
  ScreenLayout layout = layout_of(screens);
  const ScreenLayout before = layout;
  ASSERT_EQ(layout.screens.size(), kMaxLayoutScreens + 1);
  settle_layout(layout, ScreenNodeId::peer(numbered_addr(3)));
  EXPECT_EQ(layout, before);

  // At the cap itself it is settled.
  layout.screens.pop_back();
  settle_layout(layout, ScreenNodeId::peer(numbered_addr(3)));
  EXPECT_FALSE(layout_needs_compaction(layout));
}

// Peers may put screens anywhere in the i32 plane. Settling must neither
// wrap a sum round to the other side of the plane nor store a screen that
// hangs over its edge; the sanitizer build checks that no sum overflows.
TEST(Settle, ScreensAtTheEndsOfTheI32PlaneSettleWithoutOverflow) {
  struct Case {
    const char* name;
    ScreenNodes screens;
    ScreenNodeId dropped;
  };
  const ScreenNodeId a = ScreenNodeId::peer(ip4(2));
  const ScreenNodeId b = ScreenNodeId::peer(ip4(3));
  const std::vector<Case> cases = {
      {"dropped over the right edge beside a screen that ends there",
       {local_at(0, 0), shared(peer_at(2, kI32Max - 1920, 0)), shared(peer_at(3, kI32Max - 100, kI32Max - 100))}, b},
      {"dropped at the far corner, neighbours at the near one",
       {local_at(kI32Min, kI32Min), shared(peer_at(2, kI32Min + 1920, kI32Min)), shared(peer_at(3, kI32Max, kI32Max))}, b},
      {"the largest logical screen there is, at both ends",
       {local_at(0, 0), shared(peer_at(2, kI32Max, kI32Min, 0xFFFFFFFFu, 0xFFFFFFFFu, 250)),
        shared(peer_at(3, kI32Min, kI32Max, 0xFFFFFFFFu, 0xFFFFFFFFu, 250))},
       a},
      {"a dropped local screen at the top end",
       {local_at(kI32Max - 1920, kI32Max - 1080), shared(peer_at(2, kI32Min, kI32Min)), shared(peer_at(3, kI32Max, kI32Max))},
       ScreenNodeId::local()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLayout layout = layout_of(c.screens);
    const ScreenNode local_before = *find_local_node(layout.screens);
    settle_layout(layout, c.dropped);
    const ScreenNode* local = find_local_node(layout.screens);
    EXPECT_EQ(std::pair(local->x, local->y), std::pair(local_before.x, local_before.y));
    const ScreenNode* dropped = find_screen_node(layout.screens, c.dropped);
    if (!c.dropped.is_local()) {
      EXPECT_TRUE(fits_on_plane(box_of(*dropped))) << dropped->x << ", " << dropped->y;
      // Flush against some screen it was snapped to, not wrapped away.
      const LayoutBox d = box_of(*dropped);
      bool touching = false;
      for (const ScreenNode& n : layout.screens)
        if (!(n.id == c.dropped)) touching = touching || boxes_touch(box_of(n), d);
      EXPECT_TRUE(touching);
    }
    for (const ScreenNode& n : layout.screens)
      for (const ScreenNode& m : layout.screens)
        if (&n != &m && fits_on_plane(box_of(n)) && fits_on_plane(box_of(m))) {
          EXPECT_FALSE(boxes_intersect(box_of(n), box_of(m)));
        }
  }
}

TEST(Settle, DistancesAcrossThePlaneSaturateInsteadOfWrapping) {
  EXPECT_EQ(dist2({kI32Min, kI32Min}, {std::int64_t{kI32Max} + (1 << 30), std::int64_t{kI32Max} + (1 << 30)}),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(dist2({0, 0}, {3, -4}), 25u);
  EXPECT_EQ(dist2({kI32Min, 0}, {kI32Max, 0}), 0xFFFFFFFFull * 0xFFFFFFFFull);
  EXPECT_EQ(onto_plane({std::int64_t{kI32Max} + 5, std::int64_t{kI32Min} - 5}, 1920, 1080),
            (LayoutPoint{kI32Max - 1919, kI32Min}));
}

// Random layouts of one to eight screens, each with one of them dropped
// where it lies: the result never overlaps, hangs together with the local
// screen, and leaves the local screen where it was.
TEST(Settle, RandomLayoutsSettleIntoOneOverlapFreeConnectedDesk) {
  SeededRandom random(0x5e771e);
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(random.next_u64() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  constexpr std::uint32_t kScales[] = {1000, 1250, 1500, 2000};
  for (int round = 0; round < 2000; ++round) {
    const std::size_t count = static_cast<std::size_t>(pick(1, 8));
    ScreenNodes screens;
    for (std::size_t i = 0; i < count; ++i) {
      ScreenNode n = i == 0 ? local_at(0, 0) : peer_at(static_cast<std::uint8_t>(i + 1), 0, 0);
      n.x = static_cast<std::int32_t>(pick(-6000, 6000));
      n.y = static_cast<std::int32_t>(pick(-4000, 4000));
      n.width = static_cast<std::uint32_t>(pick(640, 3840));
      n.height = static_cast<std::uint32_t>(pick(480, 2160));
      n.scale_milli = kScales[pick(0, 3)];
      n.online = pick(0, 1) == 1;
      n.enabled = pick(0, 1) == 1;
      screens.push_back(std::move(n));
    }
    // The local screen is not always first in the list.
    std::swap(screens[0], screens[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(count) - 1))]);
    const ScreenNodeId dropped = screens[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(count) - 1))].id;
    ScreenLayout layout = layout_of(screens);
    const ScreenNode local_before = *find_local_node(layout.screens);

    const std::string trace = "round " + std::to_string(round);
    auto holds_promises = [&] {
      const ScreenNode* local = find_local_node(layout.screens);
      EXPECT_EQ(std::pair(local->x, local->y), std::pair(local_before.x, local_before.y)) << trace;
      EXPECT_FALSE(layout_has_overlap(layout)) << trace;
      EXPECT_FALSE(layout_has_detached_screen(layout)) << trace;
      return !::testing::Test::HasFailure();
    };
    settle_layout(layout, dropped);
    ASSERT_TRUE(holds_promises());

    // Settling again is held to the same promises, not to changing
    // nothing: the others are placed again in the order of their distance
    // from the local screen, and the first settle changed those distances,
    // so a second one can move a screen once more.
    settle_layout(layout, dropped);
    ASSERT_TRUE(holds_promises());
  }
}

}  // namespace settle_test
}  // namespace
}  // namespace pondrel::screen_layout
