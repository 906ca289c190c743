#include "gui_qt/qt_ui_loop.hpp"

#include <QMetaObject>
#include <QTimer>

namespace pondrel::gui_qt {

QtUiLoop::QtUiLoop(const Clock& clock) : clock_(clock), context_(new QObject) {}

// The context goes with the loop, and with it every queued closure and
// pending timer: none runs after this.
QtUiLoop::~QtUiLoop() { delete context_; }

bool QtUiLoop::post(std::function<void()> fn) {
  if (stopped_.load()) return false;
  return QMetaObject::invokeMethod(context_, [this, fn = std::move(fn)] {
    if (!stopped_.load()) fn();
  }, Qt::QueuedConnection);
}

void QtUiLoop::single_shot(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (stopped_.load()) return;
  QTimer::singleShot(delay, context_, [this, fn = std::move(fn)] {
    if (!stopped_.load()) fn();
  });
}

void QtUiLoop::stop() { stopped_.store(true); }

}  // namespace pondrel::gui_qt
