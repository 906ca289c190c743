#pragma once
// Screens of test layouts.
#include <cstdint>
#include <string>
#include <utility>

#include "screen_layout/model.hpp"

namespace pondrel::testing {

inline screen_layout::ScreenNode screen(screen_layout::ScreenNodeId id, std::string device, std::int32_t x,
                                        std::int32_t y, std::uint32_t w, std::uint32_t h,
                                        std::uint32_t scale = 1000, bool online = true, bool enabled = true) {
  screen_layout::ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  n.scale_milli = scale;
  n.online = online;
  n.enabled = enabled;
  return n;
}

// A 1920x1080 screen at (x, 0), online and shared.
inline screen_layout::ScreenNode screen_at(screen_layout::ScreenNodeId id, std::string device, std::int32_t x) {
  return screen(std::move(id), std::move(device), x, 0, 1920, 1080);
}

}  // namespace pondrel::testing
