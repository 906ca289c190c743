#include "screen_layout/compact.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {

namespace {

const pondrel::log::Logger kCompactLog("pondrel::core");

// The candidate lines of one compaction that are written; the rest are
// counted in one line. A layout a peer sends may hold 64 screens, whose
// candidates run to tens of thousands of lines per message.
constexpr std::size_t kLoggedCandidates = 12;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

Point centre(const Rect& r) { return {wrap_add(r.x, r.w / 2), wrap_add(r.y, r.h / 2)}; }

// Differences wrap in 32 bits like every other coordinate sum; the squares
// and their sum need 64 unsigned bits (2 * 2^62 exceeds the signed range).
std::uint64_t dist2(Point a, Point b) {
  const std::int64_t dx = wrap_sub(a.x, b.x);
  const std::int64_t dy = wrap_sub(a.y, b.y);
  return static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
}

std::uint32_t magnitude(std::int32_t v) {
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// Gap between two extents [a, a + al) and [b, b + bl); 0 when they overlap.
std::int32_t gap(std::int32_t a, std::int32_t al, std::int32_t b, std::int32_t bl) {
  if (wrap_add(a, al) <= b) return wrap_sub(b, wrap_add(a, al));
  if (wrap_add(b, bl) <= a) return wrap_sub(a, wrap_add(b, bl));
  return 0;
}

bool connected(const Rect& a, const Rect& b) {
  const bool vertical_overlap = a.y < wrap_add(b.y, b.h) && b.y < wrap_add(a.y, a.h);
  const bool horizontal_overlap = a.x < wrap_add(b.x, b.w) && b.x < wrap_add(a.x, a.w);
  return (vertical_overlap && gap(a.x, a.w, b.x, b.w) == 0) ||
         (horizontal_overlap && gap(a.y, a.h, b.y, b.h) == 0);
}

bool any_overlap(const std::vector<Rect>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i)
    for (std::size_t j = i + 1; j < rects.size(); ++j)
      if (rects_intersect(rects[i], rects[j])) return true;
  return false;
}

bool all_connected(const std::vector<Rect>& rects, std::size_t local) {
  std::vector<bool> seen(rects.size(), false);
  std::deque<std::size_t> queue{local};
  seen[local] = true;
  std::size_t visited = 1;
  while (!queue.empty()) {
    std::size_t cur = queue.front();
    queue.pop_front();
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (seen[i] || !connected(rects[cur], rects[i])) continue;
      seen[i] = true;
      ++visited;
      queue.push_back(i);
    }
  }
  return visited == rects.size();
}

int rank(const ScreenNode& n) {
  if (n.online && n.enabled) return 0;
  if (n.online) return 1;
  if (n.enabled) return 2;
  return 3;
}

struct Candidate {
  Point pos;
  bool overlaps = false;
  bool touches = false;
  std::uint64_t dist_local = 0;
  std::uint64_t dist_old = 0;
};

std::vector<Point> candidate_positions(const std::vector<Rect>& placed, std::int32_t w,
                                       std::int32_t h) {
  std::vector<Point> out;
  out.reserve(placed.size() * 12 + (placed.size() + 8) * 8);
  for (const Rect& r : placed) {
    const std::int32_t right = wrap_add(r.x, r.w);
    const std::int32_t left = wrap_sub(r.x, w);
    const std::int32_t below = wrap_add(r.y, r.h);
    const std::int32_t above = wrap_sub(r.y, h);
    const std::int32_t bottom_aligned = wrap_sub(wrap_add(r.y, r.h), h);
    const std::int32_t v_centred = wrap_add(r.y, wrap_sub(r.h, h) / 2);
    const std::int32_t right_aligned = wrap_sub(wrap_add(r.x, r.w), w);
    const std::int32_t h_centred = wrap_add(r.x, wrap_sub(r.w, w) / 2);
    out.insert(out.end(), {{right, r.y}, {right, bottom_aligned}, {right, v_centred},
                           {left, r.y}, {left, bottom_aligned}, {left, v_centred},
                           {r.x, below}, {right_aligned, below}, {h_centred, below},
                           {r.x, above}, {right_aligned, above}, {h_centred, above}});
  }
  const Rect& l = placed.front();
  std::int32_t p = std::max(w, l.w);
  std::int32_t q = std::max(h, l.h);
  if (p < 2) p = 1;
  if (q < 2) q = 1;
  const std::int32_t rounds = static_cast<std::int32_t>(placed.size()) + 8;
  for (std::int32_t j = 1; j <= rounds; ++j) {
    const std::int32_t east = wrap_add(wrap_add(l.x, l.w), wrap_mul(p, j - 1));
    const std::int32_t west = wrap_sub(l.x, wrap_mul(p, j));
    const std::int32_t south = wrap_add(wrap_add(l.y, l.h), wrap_mul(q, j - 1));
    const std::int32_t north = wrap_sub(l.y, wrap_mul(q, j));
    out.insert(out.end(), {{east, l.y}, {west, l.y}, {l.x, south}, {l.x, north},
                           {east, south}, {east, north}, {west, south}, {west, north}});
  }
  return out;
}

std::vector<Candidate> ranked_candidates(const std::vector<Rect>& placed, std::int32_t w,
                                         std::int32_t h, Point local_centre, Point old_centre) {
  std::vector<Candidate> cands;
  for (Point pos : candidate_positions(placed, w, h)) {
    Candidate c{pos};
    const Rect rect{pos.x, pos.y, w, h};
    for (const Rect& r : placed) {
      c.overlaps = c.overlaps || rects_intersect(r, rect);
      c.touches = c.touches || rects_touch(r, rect);
    }
    c.dist_local = dist2(centre(rect), local_centre);
    c.dist_old = dist2(centre(rect), old_centre);
    cands.push_back(c);
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.overlaps != b.overlaps) return !a.overlaps;
    if (a.touches != b.touches) return a.touches;
    if (a.dist_local != b.dist_local) return a.dist_local < b.dist_local;
    if (a.dist_old != b.dist_old) return a.dist_old < b.dist_old;
    if (magnitude(a.pos.y) != magnitude(b.pos.y)) return magnitude(a.pos.y) < magnitude(b.pos.y);
    return magnitude(a.pos.x) < magnitude(b.pos.x);
  });
  auto dup = std::unique(cands.begin(), cands.end(),
                         [](const Candidate& a, const Candidate& b) { return a.pos == b.pos; });
  cands.erase(dup, cands.end());
  return cands;
}

struct Decision {
  ScreenNodeId id;
  Point pos;
};

std::vector<Rect> screen_rects(const ScreenLayout& layout) {
  std::vector<Rect> rects;
  rects.reserve(layout.screens.size());
  for (const auto& n : layout.screens) rects.push_back(logical_rect(n));
  return rects;
}

std::optional<std::size_t> local_index(const ScreenLayout& layout) {
  for (std::size_t i = 0; i < layout.screens.size(); ++i)
    if (layout.screens[i].id.is_local()) return i;
  return std::nullopt;
}

}  // namespace

bool layout_has_overlap(const ScreenLayout& layout) { return any_overlap(screen_rects(layout)); }

bool layout_has_detached_screen(const ScreenLayout& layout) {
  const auto local = local_index(layout);
  if (!local || layout.screens.size() < 2) return false;
  return !all_connected(screen_rects(layout), *local);
}

bool layout_needs_compaction(const ScreenLayout& layout) {
  return layout_has_overlap(layout) || layout_has_detached_screen(layout);
}

bool compact_screen_layout(ScreenLayout& layout, const Clock& clock, Placer by) {
  if (!layout_needs_compaction(layout)) return false;
  const auto local_at = local_index(layout);
  if (!local_at) return false;

  const Rect local = logical_rect(layout.screens[*local_at]);
  const Point local_centre = centre(local);
  std::vector<Rect> placed{local};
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
    order.push_back({&n, rank(n), dist2(centre(logical_rect(n)), local_centre), identity_key(n)});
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
    const Rect old = logical_rect(n);
    const std::vector<Candidate> cands =
        ranked_candidates(placed, old.w, old.h, local_centre, centre(old));
    if (verbose) {
      const std::size_t shown = std::min(cands.size(), kLoggedCandidates - candidates_logged);
      candidates_logged += shown;
      candidates_unlogged += cands.size() - shown;
      for (std::size_t i = 0; i < shown; ++i) {
        const Candidate& c = cands[i];
        kCompactLog.info(
            "[layout:compact] candidate id={} label={} rank={} pos=({}, {}) right={} bottom={} "
            "overlaps={} touches={} dist_local={} dist_old={}",
            to_string(n.id), printable(n.label), i, c.pos.x, c.pos.y, wrap_add(c.pos.x, old.w),
            wrap_add(c.pos.y, old.h), c.overlaps, c.touches, c.dist_local, c.dist_old);
      }
    }
    auto pick = std::find_if(cands.begin(), cands.end(),
                             [](const Candidate& c) { return !c.overlaps && c.touches; });
    if (pick == cands.end())
      pick = std::find_if(cands.begin(), cands.end(), [](const Candidate& c) { return !c.overlaps; });
    const Point chosen = pick != cands.end() ? pick->pos : Point{wrap_add(local.x, local.w), local.y};
    kCompactLog.info("[layout:compact] place id={} label={} old=({}, {}) new=({}, {}) size={}x{} placed_count={}",
              to_string(n.id), printable(n.label), n.x, n.y, chosen.x, chosen.y, old.w, old.h, placed.size());
    placed.push_back(Rect{chosen.x, chosen.y, old.w, old.h});
    decisions.push_back({n.id, chosen});
  }
  if (candidates_unlogged > 0)
    kCompactLog.info("[layout:compact] {} more candidates not logged ({} logged)", candidates_unlogged,
                     candidates_logged);

  bool moved = false;
  for (const Decision& d : decisions) {
    ScreenNode* node = find_screen_node(layout.screens, d.id);
    if (node == nullptr || (node->x == d.pos.x && node->y == d.pos.y)) continue;
    node->x = d.pos.x;
    node->y = d.pos.y;
    stamp_node_geometry(*node, by == Placer::User ? local_stamp_source(layout) : automatic_stamp_source(layout, *node),
                        clock);
    moved = true;
  }
  return moved;
}

}  // namespace pondrel::screen_layout
