#pragma once
// Screen rectangles as the layout editor's steps compute with them (the
// settle of a dropped screen, the place a restored screen comes back to).
// Peers may put a screen anywhere in the i32 plane, so edges, centres and
// distances are taken in 64 bits here (not in geometry.hpp's wrapping i32
// sums) and nothing wraps round to the far side of the plane; a position is
// brought back onto the plane (the whole screen within the i32 range) before
// it is stored in a node.
#include <array>
#include <cstdint>

#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

struct LayoutPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const LayoutPoint&) const = default;
};

struct LayoutBox {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  bool operator==(const LayoutBox&) const = default;
};

// The node's logical rectangle (its position and its size over its scale).
LayoutBox box_of(const ScreenNode& node);
inline LayoutBox box_at(LayoutPoint p, std::int64_t w, std::int64_t h) { return {p.x, p.y, w, h}; }

// Interiors overlap; a shared edge is no overlap.
bool boxes_intersect(const LayoutBox& a, const LayoutBox& b);
// The boxes share part of an edge; a shared corner alone is not enough.
bool boxes_touch(const LayoutBox& a, const LayoutBox& b);

// (x + w / 2, y + h / 2), halves truncated toward zero.
LayoutPoint box_centre(const LayoutBox& b);

// Squared distance. Centres on the plane lie within about 1.5 x 2^32 of each
// other, so a square can pass 2^64: such distances saturate, which leaves
// the order among points nearer than the plane's width exact.
std::uint64_t dist2(LayoutPoint a, LayoutPoint b);

std::uint64_t magnitude(std::int64_t v);

// The origin kept where origin + size still lies in the i32 range, as the
// core's merge keeps received coordinates within it.
LayoutPoint onto_plane(LayoutPoint p, std::int64_t w, std::int64_t h);

// The twelve places for a w x h screen flush against `a`: right of it (tops,
// bottoms, centres aligned), left of it (the same), below it (left edges,
// right edges, centres aligned), above it (the same). Halves truncate
// toward zero.
std::array<LayoutPoint, 12> anchor_positions(const LayoutBox& a, std::int64_t w, std::int64_t h);

}  // namespace pondrel::screen_layout
