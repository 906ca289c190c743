#pragma once
// The local cursor that routing drives, on the system cursor services.
#include "input/local_pointer.hpp"
#include "input/route_types.hpp"
#include "mac/input/local_cursor.hpp"

namespace pondrel::mac::input {

// Desktop coordinates to global display coordinates: negative coordinates
// become 0, then the virtual desktop's origin is added when it is known.
pondrel::input::Point to_global_point(double x, double y);
// Global display coordinates to desktop coordinates, as the tap reports a
// pointer's location: less the origin when it is known, cut at 0.
pondrel::input::Point to_desktop_point(const VirtualDesktopBounds& bounds, double x, double y);

class MacLocalPointer final : public pondrel::input::LocalPointer {
 public:
  void set_cursor_hidden(bool hidden) override;
  int warp(double desktop_x, double desktop_y) override;
  pondrel::input::Point location() override;
  Reading read() override;

 private:
  LocalCursor cursor_;
};

}  // namespace pondrel::mac::input
