#pragma once
// Screen rectangles in layout coordinates, as nodes hold them. Coordinates
// come from peers and reach the ends of the i32 plane: the rectangle tests
// take their sums in 64 bits (wide_geometry.hpp), so two screens at the
// plane's far end that overlap are seen to overlap; the wrapping sums below
// are for staggering a position, where overflowing would be undefined.
#include <cstdint>

#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const Rect&) const = default;
};

constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Logical length of a raw pixel length at a scale (thousandths).
std::int32_t scaled_to_logical(std::uint32_t size, std::uint32_t scale_milli);

// The node's rectangle in layout coordinates (logical size).
Rect logical_rect(const ScreenNode& node);

// Scale of a screen built from peer data: 250..8000.
constexpr std::uint32_t clamp_scale_milli(std::uint32_t scale_milli) {
  return scale_milli < 251 ? 250 : scale_milli >= 8000 ? 8000 : scale_milli;
}

// Interiors overlap; sharing an edge is not intersecting.
bool rects_intersect(const Rect& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
inline bool rects_intersect(const Rect& a, const Rect& b) { return rects_intersect(a, b.x, b.y, b.w, b.h); }

// The rectangles share part of an edge; a shared corner alone is not enough.
bool rects_touch(const Rect& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
inline bool rects_touch(const Rect& a, const Rect& b) { return rects_touch(a, b.x, b.y, b.w, b.h); }

}  // namespace pondrel::screen_layout
