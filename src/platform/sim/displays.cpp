#include "platform/displays.hpp"

#include "platform/sim/desk.hpp"

namespace pondrel::platform {

// displays.json: {"displays": [{"id", "x", "y", "width", "height",
// "pixel_width", "pixel_height", "asleep"}]}; the first is the main display.
// A desk without the file has one 1920x1080 display.
std::vector<DisplayInfo> active_displays() {
  auto j = sim::read_desk_json("displays.json");
  if (!j) return {DisplayInfo{1, 0, 0, 1920, 1080, 1920, 1080, false, true}};
  std::vector<DisplayInfo> out;
  if (!j->contains("displays") || !(*j)["displays"].is_array()) return out;
  for (const auto& d : (*j)["displays"]) {
    if (!d.is_object()) continue;
    try {
    DisplayInfo info;
    info.id = d.value("id", 0u);
    info.x = d.value("x", 0.0);
    info.y = d.value("y", 0.0);
    info.width = d.value("width", 0.0);
    info.height = d.value("height", 0.0);
    info.pixel_width = d.value("pixel_width", static_cast<std::uint32_t>(info.width));
    info.pixel_height = d.value("pixel_height", static_cast<std::uint32_t>(info.height));
    info.asleep = d.value("asleep", false);
    info.main = out.empty();
    out.push_back(info);
    } catch (const nlohmann::json::exception&) {
      // A field of the wrong type: the display is skipped, as a
      // half-written display entry would be.
    }
  }
  return out;
}

}  // namespace pondrel::platform
