#include "screen_layout/settle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"

namespace pondrel::screen_layout {

namespace {

const log::Logger kLayoutSettleLog("pondrel::screen_layout");

std::string id_text(const ScreenNodeId& id) {
  if (const SocketAddr* a = id.peer_addr()) return "Addr(" + a->to_string() + ")";
  return "Local";
}

int node_class(const ScreenNode& n) {
  if (n.online && n.enabled) return 0;
  if (n.online) return 1;
  if (n.enabled) return 2;
  return 3;
}

void place_node(ScreenLayout& layout, const ScreenNodeId& id, LayoutPoint p, std::uint64_t source,
                const Clock& clock, bool& changed) {
  ScreenNode* node = find_screen_node(layout.screens, id);
  if (node == nullptr || (node->x == p.x && node->y == p.y)) return;
  node->x = static_cast<std::int32_t>(p.x);
  node->y = static_cast<std::int32_t>(p.y);
  stamp_node_geometry(*node, source, clock);
  changed = true;
}

struct SnapCandidate {
  LayoutPoint pos;
  bool on_local = false;
  std::uint64_t dist = 0;
};

LayoutPoint snap(const ScreenLayout& layout, const ScreenNode& dropped, std::int64_t w, std::int64_t h,
                 const std::optional<LayoutBox>& local, bool verbose) {
  const LayoutBox from = box_of(dropped);
  const LayoutPoint drop_centre = box_centre(from);
  kLayoutSettleLog.info("[layout:settle] snap-search id={} from=({}, {}) size={}x{}", id_text(dropped.id), from.x, from.y, w, h);
  std::vector<SnapCandidate> cands;
  std::vector<LayoutBox> others;
  for (const ScreenNode& n : layout.screens) {
    if (n.id == dropped.id) continue;
    const LayoutBox a = box_of(n);
    others.push_back(a);
    kLayoutSettleLog.info("[layout:settle] anchor id={} label={} pos=({}, {}) size={}x{} right={} bottom={}", id_text(n.id),
              printable(n.label), a.x, a.y, a.w, a.h, a.x + a.w, a.y + a.h);
    for (LayoutPoint p : anchor_positions(a, w, h)) {
      p = onto_plane(p, w, h);
      const LayoutBox at = box_at(p, w, h);
      cands.push_back({p, local && boxes_intersect(*local, at), dist2(box_centre(at), drop_centre)});
    }
  }
  std::stable_sort(cands.begin(), cands.end(), [](const SnapCandidate& a, const SnapCandidate& b) {
    if (a.on_local != b.on_local) return !a.on_local;
    if (a.dist != b.dist) return a.dist < b.dist;
    if (magnitude(a.pos.y) != magnitude(b.pos.y)) return magnitude(a.pos.y) < magnitude(b.pos.y);
    return magnitude(a.pos.x) < magnitude(b.pos.x);
  });
  cands.erase(std::unique(cands.begin(), cands.end(),
                          [](const SnapCandidate& a, const SnapCandidate& b) { return a.pos == b.pos; }),
              cands.end());
  if (verbose) {
    for (std::size_t i = 0; i < cands.size(); ++i) {
      const LayoutBox at = box_at(cands[i].pos, w, h);
      const bool overlaps = std::any_of(others.begin(), others.end(), [&](const LayoutBox& o) { return boxes_intersect(o, at); });
      const bool touching = std::any_of(others.begin(), others.end(), [&](const LayoutBox& o) { return boxes_touch(o, at); });
      kLayoutSettleLog.info("[layout:settle] snap-candidate id={} rank={} pos=({}, {}) right={} bottom={} dist2={} overlaps={} "
                "touches={}",
                id_text(dropped.id), i, at.x, at.y, at.x + w, at.y + h, cands[i].dist, overlaps, touching);
    }
  }
  const LayoutPoint snapped = cands.empty() ? LayoutPoint{from.x, from.y} : cands.front().pos;
  kLayoutSettleLog.info("[layout:settle] snap-selected id={} pos=({}, {})", id_text(dropped.id), snapped.x, snapped.y);
  return snapped;
}

// Up to four pushes, each the shortest way out of the local screen.
LayoutPoint push_off(LayoutPoint p, std::int64_t w, std::int64_t h, const LayoutBox& l) {
  for (int push = 0; push < 4 && boxes_intersect(l, box_at(p, w, h)); ++push) {
    const LayoutPoint moves[] = {
        {l.x - (p.x + w), 0}, {l.x + l.w - p.x, 0}, {0, l.y - (p.y + h)}, {0, l.y + l.h - p.y}};
    std::optional<LayoutPoint> best;
    for (const LayoutPoint& m : moves) {
      if (m.x == 0 && m.y == 0) continue;
      if (!best || magnitude(m.x) + magnitude(m.y) < magnitude(best->x) + magnitude(best->y)) best = m;
    }
    if (!best) break;
    p = onto_plane({p.x + best->x, p.y + best->y}, w, h);
  }
  return p;
}

void resolve_others(ScreenLayout& layout, const ScreenNode& dropped, std::uint64_t source, const Clock& clock,
                    bool verbose, bool& changed) {
  std::vector<ScreenNodeId> fixed{ScreenNodeId::local()};
  if (!dropped.id.is_local()) fixed.push_back(dropped.id);
  std::vector<LayoutBox> placed;
  for (const ScreenNodeId& id : fixed)
    if (const ScreenNode* n = find_screen_node(layout.screens, id)) placed.push_back(box_of(*n));
  const ScreenNode* local = find_local_node(layout.screens);
  if (local == nullptr) return;
  const LayoutBox l = box_of(*local);
  const LayoutPoint local_centre = box_centre(l);

  struct Pending {
    ScreenNode node;
    int cls;
    std::uint64_t dist;
    std::string key;
  };
  std::vector<Pending> order;
  for (const ScreenNode& n : screens_excluding(layout.screens, fixed))
    order.push_back({n, node_class(n), dist2(box_centre(box_of(n)), local_centre), identity_key(n)});
  std::stable_sort(order.begin(), order.end(), [](const Pending& a, const Pending& b) {
    if (a.cls != b.cls) return a.cls < b.cls;
    if (a.dist != b.dist) return a.dist < b.dist;
    return a.key < b.key;
  });

  for (const Pending& p : order) {
    const ScreenNode& n = p.node;
    const LayoutBox old = box_of(n);
    const auto cands = ranked_places(placed, l, old, PlaceOrder::NearOldPlace);
    if (verbose) {
      for (std::size_t i = 0; i < cands.size(); ++i) {
        const PlaceCandidate& c = cands[i];
        kLayoutSettleLog.info("[layout:resolve] candidate id={} label={} rank={} pos=({}, {}) right={} bottom={} overlaps={} "
                  "touches={} dist_old={} dist_local={}",
                  id_text(n.id), printable(n.label), i, c.pos.x, c.pos.y, c.pos.x + old.w, c.pos.y + old.h, c.overlaps,
                  c.touches, c.dist_old, c.dist_local);
      }
    }
    const PlaceCandidate* pick = first_free_place(cands);
    const LayoutPoint chosen = pick != nullptr ? pick->pos : LayoutPoint{old.x, old.y};
    kLayoutSettleLog.info("[layout:resolve] place id={} label={} old=({}, {}) new=({}, {}) size={}x{} placed_count={}",
              id_text(n.id), printable(n.label), old.x, old.y, chosen.x, chosen.y, old.w, old.h, placed.size());
    place_node(layout, n.id, chosen, source, clock, changed);
    placed.push_back(box_at(chosen, old.w, old.h));
  }
}

}  // namespace

void move_screen_node(ScreenLayout& layout, const ScreenNodeId& id, std::int32_t x, std::int32_t y,
                      const Clock& clock) {
  bool changed = false;
  place_node(layout, id, {x, y}, local_stamp_source(layout), clock, changed);
}

Result<void> drop_screen_node(ScreenLayout& layout, const ScreenNodeId& id, std::int32_t x, std::int32_t y,
                              const Clock& clock) {
  const ScreenNode* node = find_screen_node(layout.screens, id);
  if (node == nullptr) return {};
  const LayoutBox size = box_of(*node);
  if (!fits_on_plane(box_at({x, y}, size.w, size.h))) {
    constexpr std::int64_t kEnd = std::numeric_limits<std::int32_t>::max();
    return fail(ErrorKind::InvalidInput,
                fmt::format("a {}x{} screen at ({}, {}) would run off the layout plane, whose coordinates end at {}; "
                            "it fits at x up to {} and y up to {}",
                            size.w, size.h, x, y, kEnd, kEnd - size.w + 1, kEnd - size.h + 1));
  }
  move_screen_node(layout, id, x, y, clock);
  settle_layout(layout, id, clock);
  return {};
}

void settle_layout(ScreenLayout& layout, const ScreenNodeId& dropped_id, const Clock& clock) {
  const ScreenNode* found = find_screen_node(layout.screens, dropped_id);
  if (found == nullptr) return;
  // The same bound as every layout the core takes in: placing costs about
  // the cube of the screen count, and the core would cut such a layout
  // anyway.
  if (layout.screens.size() > kMaxLayoutScreens) {
    kLayoutSettleLog.warn("[layout:settle] not settled id={} screens={} limit={}", id_text(dropped_id), layout.screens.size(),
              kMaxLayoutScreens);
    return;
  }
  const ScreenNode dropped = *found;
  const bool verbose = kLayoutSettleLog.enabled(log::Level::Info);
  const std::uint64_t source = local_stamp_source(layout);
  const LayoutBox box = box_of(dropped);
  if (verbose) {
    const float scale = static_cast<float>(std::clamp<std::uint32_t>(dropped.scale_milli, 250, 8000)) / 1000.0f;
    const float visual_w = std::max(static_cast<float>(std::max<std::uint32_t>(dropped.width, 1)) / scale, 1.0f);
    const float visual_h = std::max(static_cast<float>(std::max<std::uint32_t>(dropped.height, 1)) / scale, 1.0f);
    kLayoutSettleLog.info("[layout:settle] begin id={} label={} pos=({}, {}) raw={}x{} scale_milli={} layout={}x{} visual={}x{}",
              id_text(dropped.id), printable(dropped.label), dropped.x, dropped.y, dropped.width, dropped.height,
              dropped.scale_milli, box.w, box.h, visual_w, visual_h);
  }

  bool changed = false;
  if (!dropped.id.is_local()) {
    const ScreenNode* local_node = find_local_node(layout.screens);
    std::optional<LayoutBox> local;
    if (local_node != nullptr) local = box_of(*local_node);
    const LayoutPoint snapped = snap(layout, dropped, box.w, box.h, local, verbose);
    const LayoutPoint adjusted = local ? push_off(snapped, box.w, box.h, *local) : snapped;
    kLayoutSettleLog.info("[layout:settle] fixed-avoid id={} snapped=({}, {}) adjusted=({}, {})", id_text(dropped.id), snapped.x,
              snapped.y, adjusted.x, adjusted.y);
    place_node(layout, dropped.id, adjusted, source, clock, changed);
  }

  resolve_others(layout, dropped, source, clock, verbose, changed);

  const bool overlaps = layout_has_overlap(layout);
  const bool detached = layout_has_detached_screen(layout);
  kLayoutSettleLog.info("[layout:settle] after-resolve id={} changed={} overlaps={} detached={}", id_text(dropped.id), changed,
            overlaps, detached);
  if (overlaps || detached) {
    kLayoutSettleLog.info("[layout:settle] compact-needed id={}", id_text(dropped.id));
    changed = compact_screen_layout(layout, clock, Placer::User) || changed;
  }
  if (verbose) {
    for (const ScreenNode& n : layout.screens) {
      const LayoutBox b = box_of(n);
      kLayoutSettleLog.info("[layout:settle] final-card id={} label={} pos=({}, {}) layout={}x{} right={} bottom={}",
                id_text(n.id), printable(n.label), b.x, b.y, b.w, b.h, b.x + b.w, b.y + b.h);
    }
  }
}

}  // namespace pondrel::screen_layout
