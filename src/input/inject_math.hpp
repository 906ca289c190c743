#pragma once
// The numbers of injected pointer and wheel events: wire scroll values to
// wheel steps, steps to the pixel and line deltas of a wheel event, and the
// motion deltas between two injected pointer positions.
#include <cstdint>
#include <optional>

namespace pondrel::input {

inline constexpr std::int64_t kWheelPixelsPerStep = 96;
inline constexpr std::int64_t kWheelPixelLimit = 960;
inline constexpr std::int64_t kWheelLinesPerStep = 7;
inline constexpr std::int64_t kWheelLineLimit = 48;

// A wire scroll value in steps: value / 120 rounded half away from zero,
// and at least one step for any non-zero value.
std::int64_t wheel_units(std::int32_t value);

struct WheelDeltas {
  std::int64_t pixel_y = 0, pixel_x = 0;  // wheel 1 vertical, wheel 2 horizontal
  std::int64_t line_y = 0, line_x = 0;
  friend bool operator==(const WheelDeltas&, const WheelDeltas&) = default;
};
// Nothing when neither axis moves.
std::optional<WheelDeltas> wheel_deltas(std::int64_t steps_x, std::int64_t steps_y);

// new - old rounded half away from zero, clamped to the i32 range.
std::int32_t motion_delta(double old_value, double new_value);

}  // namespace pondrel::input
