#include "input/inject_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pondrel::input {

namespace {

std::int64_t clamp_mul(std::int64_t steps, std::int64_t factor, std::int64_t limit) {
  // Steps come from a 32-bit value, so the product cannot overflow.
  return std::clamp(steps * factor, -limit, limit);
}

}  // namespace

std::int64_t wheel_units(std::int32_t value) {
  if (value == 0) return 0;
  auto units = static_cast<std::int64_t>(std::round(static_cast<double>(value) / 120.0));
  return units != 0 ? units : (value > 0 ? 1 : -1);
}

std::optional<WheelDeltas> wheel_deltas(std::int64_t steps_x, std::int64_t steps_y) {
  steps_x = std::clamp<std::int64_t>(steps_x, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
  steps_y = std::clamp<std::int64_t>(steps_y, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
  WheelDeltas d;
  d.pixel_y = clamp_mul(steps_y, kWheelPixelsPerStep, kWheelPixelLimit);
  d.pixel_x = clamp_mul(steps_x, kWheelPixelsPerStep, kWheelPixelLimit);
  if (d.pixel_x == 0 && d.pixel_y == 0) return std::nullopt;
  d.line_y = clamp_mul(steps_y, kWheelLinesPerStep, kWheelLineLimit);
  d.line_x = clamp_mul(steps_x, kWheelLinesPerStep, kWheelLineLimit);
  return d;
}

std::int32_t motion_delta(double old_value, double new_value) {
  double d = std::round(new_value - old_value);  // std::round rounds halves away from zero
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

}  // namespace pondrel::input
