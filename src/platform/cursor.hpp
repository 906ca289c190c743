#pragma once
// The system cursor, shaped after the display services: hide and show per
// display, warp to a point in global display coordinates, and the current
// location. Statuses are the system's error codes: 0 is success.
#include <cstdint>

namespace pondrel::platform {

inline constexpr int kCursorOk = 0;
inline constexpr int kCursorIllegalArgument = 1001;  // e.g. no such display

int display_hide_cursor(std::uint32_t display);
int display_show_cursor(std::uint32_t display);
int warp_mouse_cursor_position(double x, double y);

// `timestamp`: the instant the location holds for, on the clock that stamps
// events (nanoseconds; 0 where not known): a move stamped before it has
// moved the pointer there, one stamped after it has not.
struct CursorLocation {
  double x = 0, y = 0;
  std::uint64_t timestamp = 0;
};
CursorLocation mouse_location();

// The main display's id (the first active display; 1 on a desk without one).
std::uint32_t main_display_id();

}  // namespace pondrel::platform
