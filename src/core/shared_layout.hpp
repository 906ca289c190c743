#pragma once
// The copy of the screen layout that other threads read (the status of the
// GUI, the connect logic); the main task replaces it whole after a change.
#include <mutex>

#include "screen_layout/model.hpp"

namespace pondrel::core {

class SharedLayout {
 public:
  void publish(screen_layout::ScreenLayout layout) {
    std::lock_guard lock(mutex_);
    layout_ = std::move(layout);
  }
  screen_layout::ScreenLayout snapshot() const {
    std::lock_guard lock(mutex_);
    return layout_;
  }

 private:
  mutable std::mutex mutex_;
  screen_layout::ScreenLayout layout_;
};

}  // namespace pondrel::core
