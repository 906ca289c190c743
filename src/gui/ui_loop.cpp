#include "gui/ui_loop.hpp"

namespace pondrel::gui {

bool ManualUiLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  posted_.push_back(std::move(fn));
  return true;
}

void ManualUiLoop::single_shot(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  timers_.emplace(std::pair(clock_.now() + delay, next_timer_++), std::move(fn));
}

std::size_t ManualUiLoop::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || posted_.empty()) return ran;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ++ran;
  }
}

void ManualUiLoop::advance(std::chrono::milliseconds d) {
  const Clock::Instant end = clock_.now() + d;
  run_posted();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || timers_.empty() || timers_.begin()->first.first > end) break;
      auto it = timers_.begin();
      auto step = it->first.first - clock_.now();
      if (step.count() > 0) clock_.advance(step);
      fn = std::move(it->second);
      timers_.erase(it);
    }
    fn();
    run_posted();
  }
  auto rest = end - clock_.now();
  if (rest.count() > 0) clock_.advance(rest);
}

void ManualUiLoop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  posted_.clear();
  timers_.clear();
}

bool ManualUiLoop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::size_t ManualUiLoop::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace pondrel::gui
