#include "screen_layout/compact.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"

namespace pondrel::screen_layout {

namespace {

const pondrel::log::Logger kCompactLog("pondrel::core");

// The candidate lines of one compaction that are written; the rest are
// counted in one line. A layout a peer sends may hold 64 screens, whose
// candidates run to tens of thousands of lines per message.
constexpr std::size_t kLoggedCandidates = 12;

// Reached across a shared edge, or overlapping (which compaction then
// undoes).
bool connected(const LayoutBox& a, const LayoutBox& b) { return boxes_intersect(a, b) || boxes_touch(a, b); }

bool any_overlap(const std::vector<LayoutBox>& boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes_intersect(boxes[i], boxes[j])) return true;
  return false;
}

bool all_connected(const std::vector<LayoutBox>& boxes, std::size_t local) {
  std::vector<bool> seen(boxes.size(), false);
  std::deque<std::size_t> queue{local};
  seen[local] = true;
  std::size_t visited = 1;
  while (!queue.empty()) {
    std::size_t cur = queue.front();
    queue.pop_front();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (seen[i] || !connected(boxes[cur], boxes[i])) continue;
      seen[i] = true;
      ++visited;
      queue.push_back(i);
    }
  }
  return visited == boxes.size();
}

int rank(const ScreenNode& n) {
  if (n.online && n.enabled) return 0;
  if (n.online) return 1;
  if (n.enabled) return 2;
  return 3;
}

struct Decision {
  ScreenNodeId id;
  LayoutPoint pos;
};

std::vector<LayoutBox> screen_boxes(const ScreenLayout& layout) {
  std::vector<LayoutBox> boxes;
  boxes.reserve(layout.screens.size());
  for (const auto& n : layout.screens) boxes.push_back(box_of(n));
  return boxes;
}

std::optional<std::size_t> local_index(const ScreenLayout& layout) {
  for (std::size_t i = 0; i < layout.screens.size(); ++i)
    if (layout.screens[i].id.is_local()) return i;
  return std::nullopt;
}

}  // namespace

bool layout_has_overlap(const ScreenLayout& layout) { return any_overlap(screen_boxes(layout)); }

bool layout_has_detached_screen(const ScreenLayout& layout) {
  const auto local = local_index(layout);
  if (!local || layout.screens.size() < 2) return false;
  return !all_connected(screen_boxes(layout), *local);
}

bool layout_needs_compaction(const ScreenLayout& layout) {
  return layout_has_overlap(layout) || layout_has_detached_screen(layout);
}

bool compact_screen_layout(ScreenLayout& layout, const Clock& clock, Placer by) {
  if (!layout_needs_compaction(layout)) return false;
  const auto local_at = local_index(layout);
  if (!local_at) return false;

  const LayoutBox local = box_of(layout.screens[*local_at]);
  const LayoutPoint local_centre = box_centre(local);
  std::vector<LayoutBox> placed{local};
  std::vector<Decision> decisions;

  struct Pending {
    const ScreenNode* node;
    int rank;
    std::uint64_t dist;
    std::string key;
  };
  std::vector<Pending> order;
  for (const auto& n : layout.screens) {
    if (n.id.is_local()) continue;
    order.push_back({&n, rank(n), dist2(box_centre(box_of(n)), local_centre), identity_key(n)});
  }
  std::stable_sort(order.begin(), order.end(), [](const Pending& a, const Pending& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.dist != b.dist) return a.dist < b.dist;
    return a.key < b.key;
  });

  const bool verbose = kCompactLog.enabled(pondrel::log::Level::Info);
  std::size_t candidates_logged = 0;
  std::uint64_t candidates_unlogged = 0;
  for (const Pending& p : order) {
    const ScreenNode& n = *p.node;
    const LayoutBox old = box_of(n);
    const std::vector<PlaceCandidate> cands = ranked_places(placed, local, old, PlaceOrder::NearLocalScreen);
    if (verbose) {
      const std::size_t shown = std::min(cands.size(), kLoggedCandidates - candidates_logged);
      candidates_logged += shown;
      candidates_unlogged += cands.size() - shown;
      for (std::size_t i = 0; i < shown; ++i) {
        const PlaceCandidate& c = cands[i];
        kCompactLog.info(
            "[layout:compact] candidate id={} label={} rank={} pos=({}, {}) right={} bottom={} "
            "overlaps={} touches={} dist_local={} dist_old={}",
            to_string(n.id), printable(n.label), i, c.pos.x, c.pos.y, c.pos.x + old.w, c.pos.y + old.h, c.overlaps,
            c.touches, c.dist_local, c.dist_old);
      }
    }
    const PlaceCandidate* pick = first_free_place(cands);
    const LayoutPoint chosen =
        pick != nullptr ? pick->pos : onto_plane({local.x + local.w, local.y}, old.w, old.h);
    kCompactLog.info("[layout:compact] place id={} label={} old=({}, {}) new=({}, {}) size={}x{} placed_count={}",
              to_string(n.id), printable(n.label), n.x, n.y, chosen.x, chosen.y, old.w, old.h, placed.size());
    placed.push_back(box_at(chosen, old.w, old.h));
    decisions.push_back({n.id, chosen});
  }
  if (candidates_unlogged > 0)
    kCompactLog.info("[layout:compact] {} more candidates not logged ({} logged)", candidates_unlogged,
                     candidates_logged);

  bool moved = false;
  for (const Decision& d : decisions) {
    ScreenNode* node = find_screen_node(layout.screens, d.id);
    if (node == nullptr || (node->x == d.pos.x && node->y == d.pos.y)) continue;
    node->x = static_cast<std::int32_t>(d.pos.x);
    node->y = static_cast<std::int32_t>(d.pos.y);
    stamp_node_geometry(*node, by == Placer::User ? local_stamp_source(layout) : automatic_stamp_source(layout, *node),
                        clock);
    moved = true;
  }
  return moved;
}

}  // namespace pondrel::screen_layout
