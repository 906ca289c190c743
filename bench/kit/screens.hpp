#pragma once
// The screens the input benchmarks route across.
#include <cstdint>
#include <string>
#include <utility>

#include "screen_layout/model.hpp"

namespace pondrel::bench {

// A 1920x1080 screen at (x, 0), online and shared.
inline screen_layout::ScreenNode screen_at(screen_layout::ScreenNodeId id, std::string device, std::int32_t x) {
  screen_layout::ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device);
  n.x = x;
  n.width = 1920;
  n.height = 1080;
  n.online = n.enabled = true;
  return n;
}

}  // namespace pondrel::bench
