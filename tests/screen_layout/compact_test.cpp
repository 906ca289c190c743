#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/random.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"
#include "support/log_capture.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kOldVersion = 500;
constexpr std::uint64_t kOldSource = 7;

struct CompactedPlace {
  std::int32_t x, y;
  bool stamped;  // geometry stamp moved to (now, the placer's source)
};

struct CompactCase {
  const char* name;
  ScreenNodes screens;
  std::vector<CompactedPlace> expected;  // one per screen, in list order
};

ScreenNode shared(ScreenNode n) { return with_online(with_sharing(std::move(n), true, 1, 1)); }

TEST(Compaction, PlacesScreensByTable) {
  const std::vector<CompactCase> cases = {
      {"local screen alone", {local_at(30, 40)}, {{30, 40, false}}},
      {"side by side stays",
       {local_at(0, 0), shared(peer_at(2, 1920, 0))},
       {{0, 0, false}, {1920, 0, false}}},
      // Nearness to the local screen decides before nearness to the old spot.
      {"gap is closed",
       {local_at(0, 0), shared(peer_at(2, 2500, 0))},
       {{0, 0, false}, {0, 1080, true}}},
      // Below is as near as left or right would be by rank and nearer by
      // centre (1080 against 1920), and below comes before above.
      {"stacked exactly", {local_at(0, 0), shared(peer_at(2, 0, 0))}, {{0, 0, false}, {0, 1080, true}}},
      {"corner contact only is detached",
       {local_at(0, 0), shared(peer_at(2, 1920, 1080))},
       {{0, 0, false}, {0, 1080, true}}},
      // Below and above tie on both distances; the smaller |y| wins.
      {"local screen never moves, even overlapped",
       {shared(peer_at(2, 100, 100)), local_at(100, 100)},
       {{100, -980, true}, {100, 100, false}}},
      {"logical size from the scale",
       {local_at(0, 0), shared(peer_at(2, 10, 10, 3840, 2160, 2000))},
       {{0, 0, false}, {0, 1080, true}}},
      // The offline screen is nearer but is placed after the online one, so
      // the online one takes the best spot.
      {"offline screens placed last",
       {local_at(0, 0), peer_at(3, 0, 0), shared(peer_at(2, 5000, 5000))},
       {{0, 0, false}, {0, -1080, true}, {0, 1080, true}}},
      // Compaction runs for the overlap of the third screen; the second is
      // already where it would go and keeps its stamp.
      {"screen already in place keeps its stamp",
       {local_at(0, 0), shared(peer_at(2, 0, 1080)), shared(peer_at(3, 100, 1200))},
       {{0, 0, false}, {0, 1080, false}, {0, -1080, true}}},
      {"no local screen: nothing moves",
       {shared(peer_at(2, 0, 0)), shared(peer_at(3, 0, 0))},
       {{0, 0, false}, {0, 0, false}}},
  };
  ManualClock clock(kNow);
  // What the core moves by itself carries its own source; what the user
  // moves in the GUI's editor, this machine's.
  for (const Placer by : {Placer::Core, Placer::User}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(by == Placer::Core ? "by the core" : "by the user");
      ScreenLayout layout;
      for (const auto& n : c.screens) layout.screens.push_back(with_geometry_stamp(n, kOldVersion, kOldSource));
      layout.deleted = {peer_at(9, 0, 0)};
      const ScreenLayout before = layout;
      const std::uint64_t source = by == Placer::Core ? core_stamp_source(layout) : local_stamp_source(layout);

      bool moved = compact_screen_layout(layout, clock, by);

      ASSERT_EQ(layout.screens.size(), c.expected.size());
      bool any_stamped = false;
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const ScreenNode& n = layout.screens[i];
        const CompactedPlace& want = c.expected[i];
        EXPECT_EQ(n.x, want.x) << "screen " << i;
        EXPECT_EQ(n.y, want.y) << "screen " << i;
        if (want.stamped) {
          EXPECT_EQ(n.geometry_version, static_cast<std::uint64_t>(kNow)) << "screen " << i;
          EXPECT_EQ(n.geometry_source_id, source) << "screen " << i;
        } else {
          EXPECT_EQ(n.geometry_version, kOldVersion) << "screen " << i;
          EXPECT_EQ(n.geometry_source_id, kOldSource) << "screen " << i;
        }
        any_stamped = any_stamped || want.stamped;
      }
      EXPECT_EQ(moved, any_stamped);
      EXPECT_EQ(layout.deleted, before.deleted);
      EXPECT_EQ(layout.version, before.version);
    }
  }
}

bool attached_to_local(const std::vector<Rect>& rects, std::size_t local) {
  std::vector<bool> seen(rects.size(), false);
  std::deque<std::size_t> todo{local};
  seen[local] = true;
  while (!todo.empty()) {
    std::size_t cur = todo.front();
    todo.pop_front();
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (!seen[i] && rects_touch(rects[cur], rects[i])) {
        seen[i] = true;
        todo.push_back(i);
      }
    }
  }
  return std::find(seen.begin(), seen.end(), false) == seen.end();
}

TEST(Compaction, RandomLayoutsEndWithoutOverlapOrDetachedScreens) {
  SeededRandom random(0x5eed);
  ManualClock clock(kNow);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return lo + random.next_u64() % (hi - lo + 1); };
  const std::uint32_t scales[] = {500, 1000, 1250, 1500, 2000};
  for (int round = 0; round < 300; ++round) {
    ScreenLayout layout;
    const std::size_t count = pick(1, 7);
    const std::size_t local_at_index = pick(0, count - 1);
    for (std::size_t i = 0; i < count; ++i) {
      ScreenNode n = i == local_at_index
                         ? local_at(0, 0)
                         : peer_at(static_cast<std::uint8_t>(i + 2), 0, 0);
      n.x = static_cast<std::int32_t>(pick(0, 8000)) - 4000;
      n.y = static_cast<std::int32_t>(pick(0, 8000)) - 4000;
      n.width = static_cast<std::uint32_t>(pick(200, 4000));
      n.height = static_cast<std::uint32_t>(pick(200, 3000));
      n.scale_milli = scales[pick(0, 4)];
      n.online = pick(0, 1) == 1;
      n.enabled = pick(0, 1) == 1;
      layout.screens.push_back(n);
    }
    const ScreenNode local_before = layout.screens[local_at_index];
    compact_screen_layout(layout, clock);

    std::vector<Rect> rects;
    for (const auto& n : layout.screens) rects.push_back(logical_rect(n));
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        ASSERT_FALSE(rects_intersect(rects[i], rects[j])) << "round " << round << " screens " << i << "," << j;
    ASSERT_TRUE(attached_to_local(rects, local_at_index)) << "round " << round;
    ASSERT_EQ(layout.screens[local_at_index], local_before) << "round " << round;
    ASSERT_FALSE(layout_needs_compaction(layout)) << "round " << round;
  }
}

// Peers may put screens at the far end of the i32 plane. There the sums must
// not wrap round to the plane's other side: overlap and reach are judged as
// the screens lie, and the compaction places every screen where the whole of
// it lies on the plane.
TEST(Compaction, JudgesAndPlacesScreensAtThePlanesFarEnd) {
  constexpr std::int32_t kEnd = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    ScreenNodes screens;
    bool overlap, detached;
    std::vector<std::pair<std::int32_t, std::int32_t>> after;  // one per screen, in list order
  };
  const std::vector<Case> cases = {
      // Below comes before above among the anchors as near.
      {"two screens on the one spot that ends at the last coordinate",
       {local_at(kEnd - 1919, 0), shared(peer_at(2, kEnd - 1919, 0))}, true, false,
       {{kEnd - 1919, 0}, {kEnd - 1919, 1080}}},
      {"side by side, the local screen ending at the last coordinate",
       {local_at(kEnd - 1919, 0), shared(peer_at(2, kEnd - 3839, 0))}, false, false,
       {{kEnd - 1919, 0}, {kEnd - 3839, 0}}},
      {"stacked in the far corner",
       {local_at(kEnd - 1919, kEnd - 1079), shared(peer_at(2, kEnd - 1919, kEnd - 2159))}, false, false,
       {{kEnd - 1919, kEnd - 1079}, {kEnd - 1919, kEnd - 2159}}},
      // Upright screens, 1080 wide: right of the local screen would be as
      // near it as left and nearer where the peer was, but runs off the
      // plane.
      {"the place beyond the local screen runs off the plane",
       {local_at(kEnd - 1579, 0, 1080, 1920), shared(peer_at(2, kEnd - 1200, 0, 1080, 1920))}, true, false,
       {{kEnd - 1579, 0}, {kEnd - 2659, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLayout layout;
    layout.screens = c.screens;
    EXPECT_EQ(layout_has_overlap(layout), c.overlap);
    EXPECT_EQ(layout_has_detached_screen(layout), c.detached);
    ManualClock clock(kNow);
    compact_screen_layout(layout, clock);
    ASSERT_EQ(layout.screens.size(), c.after.size());
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      const ScreenNode& n = layout.screens[i];
      EXPECT_EQ(std::pair(n.x, n.y), c.after[i]) << "screen " << i;
      EXPECT_TRUE(fits_on_plane(box_of(n))) << "screen " << i;
    }
    EXPECT_FALSE(layout_needs_compaction(layout));
  }
}

// A label comes from its peer: a line feed in it stays escaped inside the
// lines that name it and starts no line of its own.
TEST(Compaction, APeersLabelStaysInsideTheLinesThatNameIt) {
  ScreenLayout layout;
  layout.screens.push_back(local_at(0, 0));
  ScreenNode peer = with_online(peer_at(2, 0, 0));
  peer.label = "Desk\n[2026-01-01T00:00:00Z WARN  pondrel::core] forged";
  layout.screens.push_back(peer);
  ManualClock clock(kNow);
  pondrel::testing::LogCapture log("info");
  EXPECT_TRUE(compact_screen_layout(layout, clock));

  const std::string escaped = "label=Desk\\n[2026-01-01T00:00:00Z WARN  pondrel::core] forged ";
  EXPECT_EQ(log.count("[layout:compact] place id=Peer(10.0.0.2:19877) " + escaped + "old=(0, 0) "), 1u) << log.text();
  EXPECT_GE(log.count("[layout:compact] candidate id=Peer(10.0.0.2:19877) " + escaped + "rank=0 "), 1u) << log.text();
  for (const auto& line : log.lines()) EXPECT_TRUE(line.starts_with("[")) << line;
}

// A layout of the most screens a peer may send, all on one spot: every
// screen is placed again. The first candidates are written as they were,
// the tens of thousands after them only counted, once per compaction.
TEST(Compaction, WritesTheFirstCandidatesAndCountsTheRest) {
  std::string text;
  ScreenLayout layout;
  layout.screens.push_back(local_at(0, 0));
  for (std::size_t i = 1; i < kMaxLayoutScreens; ++i)
    layout.screens.push_back(with_online(peer_at(static_cast<std::uint8_t>(i + 1), 0, 0)));
  ManualClock clock(kNow);
  {
    pondrel::testing::LogCapture log("info");
    EXPECT_TRUE(compact_screen_layout(layout, clock));
    text = log.text();
  }

  std::vector<std::string> candidates, places, counts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[layout:compact] candidate ") != std::string::npos) candidates.push_back(line);
    if (line.find("[layout:compact] place ") != std::string::npos) places.push_back(line);
    if (line.find("more candidates not logged") != std::string::npos) counts.push_back(line);
  }
  ASSERT_EQ(candidates.size(), 12u);
  EXPECT_NE(candidates[0].find("candidate id=Peer("), std::string::npos) << candidates[0];
  EXPECT_NE(candidates[0].find(" rank=0 pos=(0, 1080) "), std::string::npos) << candidates[0];
  EXPECT_NE(candidates[11].find(" rank=11 "), std::string::npos) << candidates[11];
  EXPECT_EQ(places.size(), kMaxLayoutScreens - 1);
  ASSERT_EQ(counts.size(), 1u);
  // Every screen after the first had hundreds of candidates of its own.
  const auto at = counts[0].find("] [layout:compact] ") + 19;
  EXPECT_GT(std::stoull(counts[0].substr(at)), 20'000u) << counts[0];
  EXPECT_NE(counts[0].find("(12 logged)"), std::string::npos) << counts[0];
}

}  // namespace
}  // namespace pondrel::screen_layout
