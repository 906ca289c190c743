#pragma once
// Geometry of pointer crossing: a node's raw pixels against its logical
// extent in the layout, mapping a position along one edge to another,
// the neighbour beyond an edge, and which edge a point has left by.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "screen_layout/model.hpp"

namespace pondrel::input {

using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;
using screen_layout::ScreenNodes;

enum class Edge : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };
std::string_view edge_name(Edge edge);

inline constexpr double kEdgeMargin = 8.0;
inline constexpr double kStillness = 0.5;

struct LogicalExtent {
  std::uint32_t scale_milli;
  double extent;
};
LogicalExtent logical_extent(std::uint32_t raw, std::uint32_t scale_milli);
inline double logical_width(const ScreenNode& n) { return logical_extent(n.width, n.scale_milli).extent; }
inline double logical_height(const ScreenNode& n) { return logical_extent(n.height, n.scale_milli).extent; }

double to_logical_offset(std::uint32_t raw, std::uint32_t scale_milli, double v);
double to_raw_offset(std::uint32_t raw, std::uint32_t scale_milli, double v);
std::pair<std::int32_t, std::int32_t> to_screen_raw_point(const ScreenNode& node, double x, double y);

double map_axis(std::int32_t a0, std::int32_t b0, double a_len, double b_len, double v);
double inset(double n);
std::int32_t distance_outside(std::int32_t lo, std::int32_t hi, double v);

const ScreenNode* find_neighbour_screen(const ScreenNodes& screens, const ScreenNodeId& source, Edge edge, double axis);

struct EdgeHit {
  Edge edge;
  double axis;
};
// Nothing while the point is inside the node grown by the edge margin.
std::optional<EdgeHit> classify_point(const ScreenNode& node, double x, double y);

}  // namespace pondrel::input
