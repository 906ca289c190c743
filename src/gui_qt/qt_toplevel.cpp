#include "gui_qt/qt_toplevel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "gui_qt/window_glue.hpp"

namespace pondrel::gui_qt {

namespace {

double ratio(const QWindow* w) { return w ? std::max(1.0, w->devicePixelRatio()) : 1.0; }
int logical(std::int32_t physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

// The window system's points put the origin at the bottom left of the
// primary screen and grow upwards.
double primary_height() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().height() : 0;
}

gui::PointRect to_points(const QRect& r) {
  return {static_cast<double>(r.x()), primary_height() - (r.y() + r.height()), static_cast<double>(r.width()),
          static_cast<double>(r.height())};
}

gui::ScreenInfo screen_info(const QScreen& s) {
  return {to_points(s.geometry()), to_points(s.availableGeometry()), s.devicePixelRatio()};
}

}  // namespace

void QtToplevel::show() {
  if (!window_) return;
  window_->show();
  // Showing orders the window to the front, as it does on a Mac: a dialog
  // shown again after the main window was raised would otherwise stay
  // under it where no window manager raises what is mapped.
  window_->raise();
}
void QtToplevel::hide() {
  if (window_) window_->hide();
}

void QtToplevel::set_physical_size(std::int32_t width, std::int32_t height) {
  if (!window_) return;
  const double s = ratio(window_);
  window_->resize(logical(width, s), logical(height, s));
}

void QtToplevel::set_physical_position(std::int32_t x, std::int32_t y) {
  if (!window_) return;
  const double s = ratio(window_);
  window_->setPosition(logical(x, s), logical(y, s));
}

gui::PhysicalRect QtToplevel::toolkit_frame() const {
  if (!window_) return {};
  const double s = ratio(window_);
  const QRect g = window_->geometry();
  auto px = [s](int v) { return static_cast<std::int32_t>(std::lround(v * s)); };
  return {px(g.x()), px(g.y()), px(g.width()), px(g.height())};
}

double QtToplevel::scale_factor() const { return ratio(window_); }

void QtToplevel::clear_minimized() {
  if (window_) window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
}

void QtToplevel::request_redraw() {
  if (window_) window_->update();
}

void QtToplevel::restore() {
  if (!window_) return;
  if (restore_as_main_) {
    restore_main_window(*window_);
    return;
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

std::vector<gui::ScreenInfo> QtScreens::screens() const {
  std::vector<gui::ScreenInfo> out;
  for (const QScreen* s : QGuiApplication::screens()) out.push_back(screen_info(*s));
  return out;
}

std::optional<gui::ScreenInfo> QtScreens::main_screen() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return std::nullopt;
  return screen_info(*primary);
}

gui::PointerLocation QtScreens::pointer() const {
  const QPoint p = QCursor::pos();
  return {static_cast<double>(p.x()), primary_height() - p.y()};
}

}  // namespace pondrel::gui_qt
