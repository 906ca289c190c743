#include "mac/input/mac_local_pointer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "mac/input/local_cursor.hpp"
#include "platform/cursor.hpp"

namespace pondrel::mac::input {

pondrel::input::Point to_global_point(double x, double y) {
  pondrel::input::Point p{std::max(x, 0.0), std::max(y, 0.0)};
  const auto& bounds = virtual_desktop_bounds();
  if (bounds.valid) {
    p.x += bounds.origin_x;
    p.y += bounds.origin_y;
  }
  return p;
}

pondrel::input::Point to_desktop_point(const VirtualDesktopBounds& bounds, double x, double y) {
  if (!bounds.valid) return {std::max(x, 0.0), std::max(y, 0.0)};
  return {std::max(x - bounds.origin_x, 0.0), std::max(y - bounds.origin_y, 0.0)};
}

void MacLocalPointer::set_cursor_hidden(bool hidden) { cursor_.set_hidden(hidden); }

int MacLocalPointer::warp(double desktop_x, double desktop_y) {
  auto p = to_global_point(desktop_x, desktop_y);
  return platform::warp_mouse_cursor_position(p.x, p.y);
}

pondrel::input::Point MacLocalPointer::location() { return read().at; }

MacLocalPointer::Reading MacLocalPointer::read() {
  const auto at = platform::mouse_location();
  Reading r{to_desktop_point(virtual_desktop_bounds(), at.x, at.y), std::nullopt};
  // On the clock of the events' stamps, as the tap takes them.
  if (at.timestamp != 0)
    r.stamp = Clock::Instant(std::chrono::nanoseconds(static_cast<std::int64_t>(at.timestamp)));
  return r;
}

}  // namespace pondrel::mac::input
