#include "mac/input/local_cursor.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "common/log.hpp"
#include "common/text.hpp"
#include "platform/cursor.hpp"

namespace pondrel::mac::input {

namespace {

const log::Logger kCursorLog("pondrel::input::mac_input::local_cursor");
const log::Logger kLocalCursorLog("pondrel::input::mac_input");

constexpr std::size_t kMaxDisplays = 16;
constexpr auto kSlowCursorChange = std::chrono::milliseconds(16);
constexpr double kDefaultMouseScaling = 1.5;

long long whole_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

std::vector<std::uint32_t> active_display_ids() {
  auto displays = platform::active_displays();
  if (displays.empty()) return {platform::main_display_id()};
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < displays.size() && i < kMaxDisplays; ++i)
    if (displays[i].id != 0) ids.push_back(displays[i].id);
  return ids;
}

void LocalCursor::set_hidden(bool hidden) {
  if (hidden_.exchange(hidden) == hidden) return;
  auto start = std::chrono::steady_clock::now();
  for (auto id : active_display_ids()) {
    int status = hidden ? platform::display_hide_cursor(id) : platform::display_show_cursor(id);
    if (status != platform::kCursorOk)
      kCursorLog.warn("[input:cursor] macOS cursor visibility change failed display={} hidden={} cursor_status={}", id,
                      hidden, status);
  }
  auto took = std::chrono::steady_clock::now() - start;
  if (took >= kSlowCursorChange)
    kCursorLog.info("[input:cursor] macOS cursor visibility hidden={} took {}ms", hidden, whole_ms(took));
}

void prewarm_cursor_visibility() {
  // The slow change is the process's first call into the cursor service,
  // whoever makes it: so once per process, not once per owner.
  static std::once_flag once;
  std::call_once(once, [] {
    auto start = std::chrono::steady_clock::now();
    for (auto id : active_display_ids()) {
      (void)platform::display_hide_cursor(id);
      (void)platform::display_show_cursor(id);
    }
    kCursorLog.info("[input:cursor] macOS cursor visibility prewarm took {}ms",
                    whole_ms(std::chrono::steady_clock::now() - start));
  });
}

VirtualDesktopBounds compute_virtual_desktop_bounds(const std::vector<platform::DisplayInfo>& displays) {
  if (displays.empty()) return {};
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (std::size_t i = 0; i < displays.size() && i < kMaxDisplays; ++i) {
    const auto& d = displays[i];
    if (!(d.width > 0 && d.height > 0)) continue;
    min_x = std::min(min_x, d.x);
    min_y = std::min(min_y, d.y);
    max_x = std::max(max_x, d.x + d.width);
    max_y = std::max(max_y, d.y + d.height);
  }
  if (!std::isfinite(min_x) || !std::isfinite(min_y) || !(min_x < max_x) || !(min_y < max_y)) return {};
  auto extent = [](double v) {
    double r = std::round(v);  // half away from zero
    if (!(r >= 1)) return std::uint32_t{1};
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
      return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
  };
  VirtualDesktopBounds b{true, min_x, min_y, extent(max_x - min_x), extent(max_y - min_y)};
  kLocalCursorLog.info("[input:capture] macOS virtual screen origin=({:.1f},{:.1f}) size={}x{}", b.origin_x, b.origin_y, b.width,
            b.height);
  return b;
}

const VirtualDesktopBounds& virtual_desktop_bounds() {
  static const VirtualDesktopBounds bounds = compute_virtual_desktop_bounds(platform::active_displays());
  return bounds;
}

double motion_multiplier_from_scaling(const Result<platform::ToolOutput>& output) {
  double scaling = kDefaultMouseScaling;
  if (output && output->success()) {
    std::string_view text = trim_ascii_space(output->stdout_text);
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (!text.empty() && ec == std::errc() && p == text.data() + text.size()) scaling = v;
  }
  if (scaling > 0 && std::isfinite(scaling)) return std::clamp(scaling * 0.75 + 1.0, 1.0, 4.0);
  return 1.0;
}

double mouse_motion_multiplier() {
  static const double multiplier =
      motion_multiplier_from_scaling(platform::run_tool({"/usr/bin/defaults", "read", "-g", "com.apple.mouse.scaling"}));
  return multiplier;
}

}  // namespace pondrel::mac::input
