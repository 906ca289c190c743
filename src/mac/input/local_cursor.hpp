#pragma once
// Services about the local pointer: hiding and showing the cursor on every
// active display, the virtual desktop (the union of the active displays,
// whose top-left corner turns global display coordinates into the desktop
// coordinates routing works in) and the mouse motion multiplier. The
// desktop bounds and the multiplier are computed on first use and kept for
// the life of the process.
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/error.hpp"
#include "platform/displays.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::input {

std::vector<std::uint32_t> active_display_ids();

// The cursor as this owner last set it on every active display. The
// system counts hides, so one owner (the route state's local pointer) sets
// it for the core; a call that doesn't change the state makes no system
// call. Safe to call from several threads.
class LocalCursor {
 public:
  // Hides (true) or shows the cursor on every active display.
  void set_hidden(bool hidden);
  bool hidden() const { return hidden_.load(); }

 private:
  std::atomic<bool> hidden_{false};
};

// Once per process: hide then show on every display, so the first real
// change is not the slow one.
void prewarm_cursor_visibility();

struct VirtualDesktopBounds {
  bool valid = false;
  double origin_x = 0, origin_y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const VirtualDesktopBounds&) const = default;
};
VirtualDesktopBounds compute_virtual_desktop_bounds(const std::vector<platform::DisplayInfo>& displays);
const VirtualDesktopBounds& virtual_desktop_bounds();

// The multiplier for the output of `defaults read -g com.apple.mouse.scaling`.
double motion_multiplier_from_scaling(const Result<platform::ToolOutput>& output);
double mouse_motion_multiplier();

}  // namespace pondrel::mac::input
