#include "input/pointer_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "screen_layout/identity.hpp"

namespace pondrel::input {

namespace {

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::string_view edge_name(Edge edge) {
  switch (edge) {
    case Edge::Left: return "left";
    case Edge::Right: return "right";
    case Edge::Top: return "top";
    case Edge::Bottom: return "bottom";
  }
  return "";
}

LogicalExtent logical_extent(std::uint32_t raw, std::uint32_t scale_milli) {
  std::uint32_t scale = std::clamp<std::uint32_t>(scale_milli, 250, 8000);
  float extent = static_cast<float>(std::max<std::uint32_t>(raw, 1)) / (static_cast<float>(scale) / 1000.0f);
  extent = std::max(extent, 1.0f);
  extent = std::max(std::round(extent), 1.0f);
  return {scale, static_cast<double>(extent)};
}

double to_logical_offset(std::uint32_t raw, std::uint32_t scale_milli, double v) {
  double c = std::max(logical_extent(raw, scale_milli).extent - 1, 1.0);
  if (raw < 2) return 0;
  double r = static_cast<double>(raw) - 1;
  return std::min(std::max(v, 0.0), r) / r * c;
}

double to_raw_offset(std::uint32_t raw, std::uint32_t scale_milli, double v) {
  double c = std::max(logical_extent(raw, scale_milli).extent - 1, 1.0);
  if (raw < 2) return 0;
  return std::min(std::max(v, 0.0), c) / c * (static_cast<double>(raw) - 1);
}

std::pair<std::int32_t, std::int32_t> to_screen_raw_point(const ScreenNode& node, double x, double y) {
  return {saturate_i32(std::round(to_raw_offset(node.width, node.scale_milli, x - node.x))),
          saturate_i32(std::round(to_raw_offset(node.height, node.scale_milli, y - node.y)))};
}

double map_axis(std::int32_t a0, std::int32_t b0, double a_len, double b_len, double v) {
  double a_end = a0 + std::max(a_len - 1, 1.0);
  double b_end = b0 + std::max(b_len - 1, 1.0);
  if (a_end >= b0 && a0 <= b_end) return std::clamp(v, static_cast<double>(b0), b_end);
  double t = std::clamp((v - a0) / (a_end - a0), 0.0, 1.0);
  return b0 + (b_end - b0) * t;
}

double inset(double n) { return std::max(1.0, std::min(16.0, std::max(n - 1, 0.0) * 0.5)); }

std::int32_t distance_outside(std::int32_t lo, std::int32_t hi, double v) {
  if (lo <= v && v <= hi) return 0;
  return saturate_i32(std::round(v < lo ? lo - v : v - hi));
}

const ScreenNode* find_neighbour_screen(const ScreenNodes& screens, const ScreenNodeId& source, Edge edge,
                                        double axis) {
  const ScreenNode* s = screen_layout::find_screen_node(screens, source);
  if (s == nullptr) return nullptr;
  auto sw = static_cast<std::int64_t>(logical_width(*s));
  auto sh = static_cast<std::int64_t>(logical_height(*s));
  const ScreenNode* best = nullptr;
  // Squares of gaps between far-apart peer screens overflow 64 bits.
  __int128 best_score = 0;
  std::int64_t best_gap = 0;
  for (const auto& q : screens) {
    if (q.id == source || !q.online || !q.enabled) continue;
    auto qw = static_cast<std::int64_t>(logical_width(q));
    auto qh = static_cast<std::int64_t>(logical_height(q));
    std::int64_t gap = 0;
    std::int32_t off = 0;
    auto along_y = [&] { return distance_outside(q.y, saturate_i32(static_cast<double>(q.y + qh)), axis); };
    auto along_x = [&] { return distance_outside(q.x, saturate_i32(static_cast<double>(q.x + qw)), axis); };
    switch (edge) {
      case Edge::Right: gap = q.x - (s->x + sw); off = along_y(); break;
      case Edge::Left: gap = s->x - (q.x + qw); off = along_y(); break;
      case Edge::Bottom: gap = q.y - (s->y + sh); off = along_x(); break;
      case Edge::Top: gap = s->y - (q.y + qh); off = along_x(); break;
    }
    if (gap < 0) continue;
    __int128 score = static_cast<__int128>(gap) * gap + static_cast<__int128>(off) * off;
    if (best == nullptr || score < best_score || (score == best_score && gap < best_gap)) {
      best = &q;
      best_score = score;
      best_gap = gap;
    }
  }
  return best;
}

std::optional<EdgeHit> classify_point(const ScreenNode& node, double x, double y) {
  double w = logical_width(node), h = logical_height(node);
  if (x < node.x - kEdgeMargin) return EdgeHit{Edge::Left, y};
  if (x > node.x + w - 1 + kEdgeMargin) return EdgeHit{Edge::Right, y};
  if (y < node.y - kEdgeMargin) return EdgeHit{Edge::Top, x};
  if (y > node.y + h - 1 + kEdgeMargin) return EdgeHit{Edge::Bottom, x};
  return std::nullopt;
}

}  // namespace pondrel::input
