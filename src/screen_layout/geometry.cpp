#include "screen_layout/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "screen_layout/wide_geometry.hpp"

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
  return boxes_intersect(LayoutBox{r.x, r.y, r.w, r.h}, LayoutBox{x, y, w, h});
}

bool rects_touch(const Rect& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return boxes_touch(LayoutBox{r.x, r.y, r.w, r.h}, LayoutBox{x, y, w, h});
}

}  // namespace pondrel::screen_layout
