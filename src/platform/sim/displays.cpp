#include "platform/displays.hpp"

#include <sys/stat.h>

#include <mutex>

#include "platform/sim/desk.hpp"
#include "platform/sim/process_desk.hpp"

namespace pondrel::platform {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::vector<DisplayInfo> parse_displays(const std::optional<nlohmann::json>& j);

}  // namespace

// displays.json: {"displays": [{"id", "x", "y", "width", "height",
// "pixel_width", "pixel_height", "asleep"}]}; the first is the main display.
// A desk without the file has one 1920x1080 display.
std::vector<DisplayInfo> active_displays() {
  auto& desk = sim::process_desk();
  auto& last = desk.displays;
  if (desk.posting_free.load(std::memory_order_relaxed)) {
    // The stat alone costs an injected move more than the real system's
    // query does: benchmarks of the input path keep the desk's displays.
    std::lock_guard lock(desk.displays_mutex);
    if (last) return last->displays;
  }
  auto path = sim::desk_dir() / "displays.json";
  struct stat st {};
  const bool present = ::stat(path.c_str(), &st) == 0;
  std::lock_guard lock(desk.displays_mutex);
  if (last && last->path == path && last->present == present && (!present || same_file(last->seen, st)))
    return last->displays;
  auto displays = parse_displays(present ? sim::read_desk_json("displays.json") : std::nullopt);
  last = sim::ReadDisplays{path, present, st, displays};
  return displays;
}

namespace {

std::vector<DisplayInfo> parse_displays(const std::optional<nlohmann::json>& j) {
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

}  // namespace

}  // namespace pondrel::platform
