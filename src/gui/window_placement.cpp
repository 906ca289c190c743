#include "gui/window_placement.hpp"

#include <algorithm>
#include <cmath>

#include "gui/layout_drag.hpp"

namespace pondrel::gui {

namespace {

constexpr double kEdgeMargin = 12;

// A y of the window system turned top-down against the screen it belongs to.
double flip(const PointRect& frame, double y) { return frame.y + frame.height - y; }

bool contains(const PointRect& r, double x, double y) {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

std::int32_t at_least_one(double v) { return std::max<std::int32_t>(1, round_px(v)); }

double main_scale(const ToplevelWindow& main) { return std::max(1.0, main.scale_factor()); }

}  // namespace

std::int32_t round_px(double v) { return round_to_i32(v); }

double screen_scale(const std::optional<ScreenInfo>& screen) {
  if (!screen) return 1.0;
  const double s = screen->backing_scale;
  return std::isnormal(s) && s > 0 ? s : 1.0;
}

PhysicalRect main_window_frame(const ToplevelWindow& main) {
  const auto native = main.native_frame();
  if (!native) return main.toolkit_frame();
  const double s = screen_scale(native->screen);
  const PointRect& f = native->frame;
  const double top = f.y + f.height;
  return {round_px(f.x * s), round_px((native->screen ? flip(native->screen->frame, top) : top) * s),
          at_least_one(f.width * s), at_least_one(f.height * s)};
}

std::optional<PhysicalPoint> clamp_to_visible_screen(const ScreenSource& screens, std::int32_t x, std::int32_t y,
                                                     std::int32_t w, std::int32_t h) {
  std::optional<ScreenInfo> chosen;
  for (const ScreenInfo& screen : screens.screens()) {
    const double s = screen_scale(screen);
    const PointRect& f = screen.frame;
    const double left = f.x * s, right = (f.x + f.width) * s;
    const double top = flip(f, f.y + f.height) * s, bottom = flip(f, f.y) * s;
    if (x >= left && x <= right && y >= top && y <= bottom) {
      chosen = screen;
      break;
    }
  }
  if (!chosen) chosen = screens.main_screen();
  if (!chosen) return std::nullopt;
  const double s = screen_scale(chosen);
  const PointRect& v = chosen->visible_frame;
  const double left = v.x * s, right = (v.x + v.width) * s;
  const double top = flip(chosen->frame, v.y + v.height) * s, bottom = flip(chosen->frame, v.y) * s;
  const double cx = std::clamp<double>(x, left, std::max(left, right - w - kEdgeMargin));
  const double cy = std::clamp<double>(y, top, std::max(top, bottom - h - kEdgeMargin));
  return PhysicalPoint{round_px(cx), round_px(cy)};
}

void set_window_frame(ToplevelWindow& window, const PhysicalRect& rect) {
  window.set_physical_size(rect.width, rect.height);
  window.set_physical_position(rect.x, rect.y);
}

PhysicalRect place_child_window(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                double dx, double dy, double w, double h) {
  const PhysicalRect m = main_window_frame(main);
  const double scale = main_scale(main);
  PhysicalRect rect{m.x + round_px(dx * scale), m.y + round_px(dy * scale), at_least_one(w * scale),
                    at_least_one(h * scale)};
  if (auto clamped = clamp_to_visible_screen(screens, rect.x, rect.y, rect.width, rect.height)) {
    rect.x = clamped->x;
    rect.y = clamped->y;
  } else {
    const double cdx = std::clamp(dx, kEdgeMargin, std::max(kEdgeMargin, m.width / scale - w - kEdgeMargin));
    const double cdy = std::clamp(dy, kEdgeMargin, std::max(kEdgeMargin, m.height / scale - h - kEdgeMargin));
    rect.x = m.x + round_px(cdx * scale);
    rect.y = m.y + round_px(cdy * scale);
  }
  set_window_frame(child, rect);
  return rect;
}

PhysicalRect center_window_on_main(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                   double w, double h) {
  const PhysicalRect m = main_window_frame(main);
  const double scale = main_scale(main);
  return place_child_window(screens, main, child, (m.width / scale - w) / 2, (m.height / scale - h) / 2, w, h);
}

PhysicalRect place_window_at_pointer(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                     double fallback_dx, double fallback_dy, double w, double h) {
  const PointerLocation p = screens.pointer();
  std::optional<ScreenInfo> screen;
  for (const ScreenInfo& s : screens.screens()) {
    if (contains(s.frame, p.x, p.y)) {
      screen = s;
      break;
    }
  }
  if (!screen) screen = screens.main_screen();
  if (!screen) return place_child_window(screens, main, child, fallback_dx, fallback_dy, w, h);
  const double ss = screen_scale(screen);
  const double scale = main_scale(main);
  PhysicalRect rect{round_px(p.x * ss), round_px(flip(screen->frame, p.y) * ss), at_least_one(w * scale),
                    at_least_one(h * scale)};
  if (auto clamped = clamp_to_visible_screen(screens, rect.x, rect.y, rect.width, rect.height)) {
    rect.x = clamped->x;
    rect.y = clamped->y;
  }
  set_window_frame(child, rect);
  return rect;
}

MachineDetailsGeometry machine_details_geometry(std::size_t devices, bool device_section) {
  MachineDetailsGeometry g;
  if (!device_section) return g;
  const double n = static_cast<double>(devices);
  g.list_height = devices == 0 ? 28 : 46 * n + 8 * (n - 1);
  g.height = std::min(560.0, std::max(272.0, 226 + g.list_height));
  g.visible_list_height = std::max(g.height - 226, 28.0);
  g.scrolls = g.list_height > g.visible_list_height + 0.5;
  return g;
}

}  // namespace pondrel::gui
