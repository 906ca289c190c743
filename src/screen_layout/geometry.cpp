#include "screen_layout/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pondrel::screen_layout {

std::int32_t scaled_to_logical(std::uint32_t size, std::uint32_t scale_milli) {
  const float scale = static_cast<float>(std::clamp<std::uint32_t>(scale_milli, 250, 8000));
  const float raw = static_cast<float>(std::max<std::uint32_t>(size, 1));
  float logical = std::max(raw / (scale / 1000.0f), 1.0f);
  logical = std::max(std::round(logical), 1.0f);
  // 2^31 is the first float beyond the i32 range.
  if (logical >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(logical);
}

Rect logical_rect(const ScreenNode& node) {
  return Rect{node.x, node.y, scaled_to_logical(node.width, node.scale_milli),
              scaled_to_logical(node.height, node.scale_milli)};
}

bool rects_intersect(const Rect& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return wrap_add(x, w) > r.x && x < wrap_add(r.x, r.w) && y < wrap_add(r.y, r.h) &&
         wrap_add(y, h) > r.y;
}

bool rects_touch(const Rect& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const bool vertical_overlap = y < wrap_add(r.y, r.h) && wrap_add(y, h) > r.y;
  const bool horizontal_overlap = x < wrap_add(r.x, r.w) && wrap_add(x, w) > r.x;
  return (vertical_overlap && (wrap_add(x, w) == r.x || x == wrap_add(r.x, r.w))) ||
         (horizontal_overlap && (wrap_add(y, h) == r.y || y == wrap_add(r.y, r.h)));
}

}  // namespace pondrel::screen_layout
