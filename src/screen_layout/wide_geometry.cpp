#include "screen_layout/wide_geometry.hpp"

#include <algorithm>
#include <limits>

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

LayoutPoint onto_plane(LayoutPoint p, std::int64_t w, std::int64_t h) {
  return {std::clamp(p.x, kMinCoord, std::max(kMinCoord, kMaxCoord - w)),
          std::clamp(p.y, kMinCoord, std::max(kMinCoord, kMaxCoord - h))};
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

}  // namespace pondrel::screen_layout
