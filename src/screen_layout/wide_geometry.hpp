#pragma once
// Screen rectangles as every step that judges or places screens computes
// with them: the overlap and reach tests, the core's compaction, the layout
// editor's settle of a dropped screen and the place a restored screen comes
// back to. Peers may put a screen anywhere in the i32 plane, so edges,
// centres and distances are taken in 64 bits here and nothing wraps round to
// the far side of the plane: two screens at the plane's far end that overlap
// are seen to overlap. A position is brought back onto the plane (the whole
// screen within the i32 range) before it is stored in a node.
#include <array>
#include <cstdint>
#include <vector>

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

// The whole box lies on the i32 plane: every point it covers, x .. x + w - 1
// by y .. y + h - 1, is within the i32 range.
bool fits_on_plane(const LayoutBox& b);

// The origin kept where the whole w x h box fits on the plane
// (fits_on_plane), as the core's merge keeps received coordinates within the
// i32 range.
LayoutPoint onto_plane(LayoutPoint p, std::int64_t w, std::int64_t h);

// The twelve places for a w x h screen flush against `a`: right of it (tops,
// bottoms, centres aligned), left of it (the same), below it (left edges,
// right edges, centres aligned), above it (the same). Halves truncate
// toward zero.
std::array<LayoutPoint, 12> anchor_positions(const LayoutBox& a, std::int64_t w, std::int64_t h);

// A place tried for a screen among the screens placed before it: whether
// the screen there would overlap or touch one of them, and how far its
// centre would lie from the screen's old centre and from the local screen's.
struct PlaceCandidate {
  LayoutPoint pos;
  bool overlaps = false;
  bool touches = false;
  std::uint64_t dist_old = 0;
  std::uint64_t dist_local = 0;
};

// Which of the two distances ranks a place first: the editor's settle keeps
// a screen near where it was, the core's compaction draws it to the local
// screen.
enum class PlaceOrder { NearOldPlace, NearLocalScreen };

// The places for a screen whose old box is `old`, at its size, among the
// `placed` boxes (the local screen's, `local`, among them): the twelve
// anchors beside each placed box in turn, then layers of eight around the
// local screen, as many layers as placed boxes plus eight; each brought onto
// the plane. Ranked free of overlap first, then touching first, then by the
// two distances in `order`, then by |y| and |x|; ties keep that order, and a
// place equal to the one ranked just before it is left out.
std::vector<PlaceCandidate> ranked_places(const std::vector<LayoutBox>& placed, const LayoutBox& local,
                                          const LayoutBox& old, PlaceOrder order);

// The first ranked place that overlaps nothing and touches something;
// failing that the first that overlaps nothing; nullptr when every one
// overlaps.
const PlaceCandidate* first_free_place(const std::vector<PlaceCandidate>& ranked);

}  // namespace pondrel::screen_layout
