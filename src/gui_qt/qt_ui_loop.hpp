#pragma once
// The UI thread of a running Qt program as the GUI's logic reaches it:
// closures posted from any thread run on the event loop's thread; timers
// are Qt single-shot timers there. stop() (after the event loop ended)
// refuses later posts, so the status thread sees the end and returns.
#include <QObject>
#include <atomic>

#include "gui/ui_loop.hpp"

namespace pondrel::gui_qt {

class QtUiLoop final : public gui::UiLoop {
 public:
  explicit QtUiLoop(const Clock& clock = system_clock());
  ~QtUiLoop() override;

  bool post(std::function<void()> fn) override;
  void single_shot(std::chrono::milliseconds delay, std::function<void()> fn) override;
  const Clock& clock() const override { return clock_; }
  void stop();

 private:
  const Clock& clock_;
  QObject* context_;
  std::atomic<bool> stopped_{false};
};

}  // namespace pondrel::gui_qt
