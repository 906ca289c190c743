#pragma once
// The active displays, shaped after the system's display list: each with its
// bounds in desktop points, its pixel size and whether it sleeps.
#include <cstdint>
#include <vector>

namespace pondrel::platform {

struct DisplayInfo {
  std::uint32_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // points, desktop coordinates
  std::uint32_t pixel_width = 0, pixel_height = 0;
  bool asleep = false;
  bool main = false;
};

// Empty when the system reports no active display.
std::vector<DisplayInfo> active_displays();

}  // namespace pondrel::platform
