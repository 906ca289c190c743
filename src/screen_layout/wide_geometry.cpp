#include "screen_layout/wide_geometry.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "screen_layout/geometry.hpp"

namespace pondrel::screen_layout {

namespace {

constexpr std::int64_t kMinCoord = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxCoord = std::numeric_limits<std::int32_t>::max();

}  // namespace

LayoutBox box_of(const ScreenNode& node) {
  const Rect r = logical_rect(node);
  return {r.x, r.y, r.w, r.h};
}

bool boxes_intersect(const LayoutBox& a, const LayoutBox& b) {
  return b.x + b.w > a.x && b.x < a.x + a.w && b.y < a.y + a.h && b.y + b.h > a.y;
}

bool boxes_touch(const LayoutBox& a, const LayoutBox& b) {
  const bool vertical_overlap = b.y < a.y + a.h && b.y + b.h > a.y;
  const bool horizontal_overlap = b.x < a.x + a.w && b.x + b.w > a.x;
  return (vertical_overlap && (b.x + b.w == a.x || b.x == a.x + a.w)) ||
         (horizontal_overlap && (b.y + b.h == a.y || b.y == a.y + a.h));
}

LayoutPoint box_centre(const LayoutBox& b) { return {b.x + b.w / 2, b.y + b.h / 2}; }

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::uint64_t dist2(LayoutPoint a, LayoutPoint b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  auto square = [](std::int64_t d) -> std::uint64_t {
    const std::uint64_t m = magnitude(d);
    return m > 0xFFFFFFFFu ? kMax : m * m;
  };
  const std::uint64_t sx = square(a.x - b.x);
  const std::uint64_t sy = square(a.y - b.y);
  return sx > kMax - sy ? kMax : sx + sy;
}

bool fits_on_plane(const LayoutBox& b) {
  return b.x >= kMinCoord && b.y >= kMinCoord && b.x + b.w - 1 <= kMaxCoord && b.y + b.h - 1 <= kMaxCoord;
}

LayoutPoint onto_plane(LayoutPoint p, std::int64_t w, std::int64_t h) {
  return {std::clamp(p.x, kMinCoord, std::max(kMinCoord, kMaxCoord - w + 1)),
          std::clamp(p.y, kMinCoord, std::max(kMinCoord, kMaxCoord - h + 1))};
}

std::array<LayoutPoint, 12> anchor_positions(const LayoutBox& a, std::int64_t w, std::int64_t h) {
  const std::int64_t right = a.x + a.w;
  const std::int64_t bottom = a.y + a.h;
  const std::int64_t v_centred = a.y + (a.h - h) / 2;
  const std::int64_t h_centred = a.x + (a.w - w) / 2;
  return {{{right, a.y}, {right, bottom - h}, {right, v_centred},
           {a.x - w, a.y}, {a.x - w, bottom - h}, {a.x - w, v_centred},
           {a.x, bottom}, {right - w, bottom}, {h_centred, bottom},
           {a.x, a.y - h}, {right - w, a.y - h}, {h_centred, a.y - h}}};
}

std::vector<PlaceCandidate> ranked_places(const std::vector<LayoutBox>& placed, const LayoutBox& local,
                                          const LayoutBox& old, PlaceOrder order) {
  const std::int64_t w = old.w;
  const std::int64_t h = old.h;
  std::vector<LayoutPoint> spots;
  spots.reserve(placed.size() * 12 + (placed.size() + 8) * 8);
  for (const LayoutBox& r : placed) {
    const auto a = anchor_positions(r, w, h);
    spots.insert(spots.end(), a.begin(), a.end());
  }
  const std::int64_t k_w = std::max({w, local.w, std::int64_t{1}});
  const std::int64_t k_h = std::max({h, local.h, std::int64_t{1}});
  const std::int64_t layers = static_cast<std::int64_t>(placed.size()) + 8;
  for (std::int64_t k = 1; k <= layers; ++k) {
    const std::int64_t right = local.x + local.w + k_w * (k - 1);
    const std::int64_t left = local.x - k_w * k;
    const std::int64_t below = local.y + local.h + k_h * (k - 1);
    const std::int64_t above = local.y - k_h * k;
    spots.insert(spots.end(), {{right, local.y}, {left, local.y}, {local.x, below}, {local.x, above},
                               {right, below}, {right, above}, {left, below}, {left, above}});
  }
  const LayoutPoint old_centre = box_centre(old);
  const LayoutPoint local_centre = box_centre(local);
  std::vector<PlaceCandidate> cands;
  cands.reserve(spots.size());
  for (LayoutPoint p : spots) {
    p = onto_plane(p, w, h);
    const LayoutBox at = box_at(p, w, h);
    PlaceCandidate c{p};
    for (const LayoutBox& r : placed) {
      c.overlaps = c.overlaps || boxes_intersect(r, at);
      c.touches = c.touches || boxes_touch(r, at);
    }
    c.dist_old = dist2(box_centre(at), old_centre);
    c.dist_local = dist2(box_centre(at), local_centre);
    cands.push_back(c);
  }
  const bool old_first = order == PlaceOrder::NearOldPlace;
  auto key = [old_first](const PlaceCandidate& c) {
    return std::tuple(c.overlaps, !c.touches, old_first ? c.dist_old : c.dist_local,
                      old_first ? c.dist_local : c.dist_old, magnitude(c.pos.y), magnitude(c.pos.x));
  };
  std::stable_sort(cands.begin(), cands.end(),
                   [&](const PlaceCandidate& a, const PlaceCandidate& b) { return key(a) < key(b); });
  cands.erase(std::unique(cands.begin(), cands.end(),
                          [](const PlaceCandidate& a, const PlaceCandidate& b) { return a.pos == b.pos; }),
              cands.end());
  return cands;
}

const PlaceCandidate* first_free_place(const std::vector<PlaceCandidate>& ranked) {
  auto pick = std::find_if(ranked.begin(), ranked.end(), [](const PlaceCandidate& c) { return !c.overlaps && c.touches; });
  if (pick == ranked.end())
    pick = std::find_if(ranked.begin(), ranked.end(), [](const PlaceCandidate& c) { return !c.overlaps; });
  return pick != ranked.end() ? &*pick : nullptr;
}

}  // namespace pondrel::screen_layout
