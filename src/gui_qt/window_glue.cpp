#include "gui_qt/window_glue.hpp"

namespace pondrel::gui_qt {

namespace {
QPointer<QWindow>& remembered() {
  static QPointer<QWindow> slot;
  return slot;
}
}  // namespace

void remember_main_window(QWindow* window) {
  if (window) remembered() = window;
}

void restore_main_window(QWindow& window) {
  remember_main_window(&window);
  QWindow* w = remembered();
  if (!w) return;
  Qt::WindowStates state = w->windowStates();
  // Each of the three states is left on its own, in this order, as the
  // window system undoes them one at a time.
  state &= ~Qt::WindowMinimized;
  state &= ~Qt::WindowFullScreen;
  state &= ~Qt::WindowMaximized;
  if (state != w->windowStates()) w->setWindowStates(state);
  w->show();
  w->raise();
  w->requestActivate();
}

}  // namespace pondrel::gui_qt
