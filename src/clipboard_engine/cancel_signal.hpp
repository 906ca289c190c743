#pragma once
// A watched boolean that tells running sends to stop: one sender, any number
// of receivers (cloned from the first). It only ever goes from false to true.
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace pondrel::clipboard_engine {

class CancelSender;

namespace detail {
struct CancelState {
  std::mutex mu;
  std::condition_variable changed;
  bool fired = false;
  std::size_t receivers = 1;
};
}  // namespace detail

class CancelReceiver {
 public:
  CancelReceiver(const CancelReceiver& o) : s_(o.s_) { retain(); }
  CancelReceiver(CancelReceiver&& o) noexcept : s_(std::move(o.s_)) {}
  CancelReceiver& operator=(CancelReceiver o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~CancelReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    --s_->receivers;
  }

  bool fired() const {
    std::lock_guard lock(s_->mu);
    return s_->fired;
  }
  // True when the signal fired within the limit.
  bool wait_for(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(s_->mu);
    return s_->changed.wait_for(lock, limit, [&] { return s_->fired; });
  }

 private:
  friend std::pair<CancelSender, CancelReceiver> new_cancel_signal();
  explicit CancelReceiver(std::shared_ptr<detail::CancelState> s) : s_(std::move(s)) {}
  void retain() {
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
  }
  std::shared_ptr<detail::CancelState> s_;
};

class CancelSender {
 public:
  // Nobody is left to stop once every receiver is gone, so firing then is a
  // no-op rather than an error.
  void fire() const {
    {
      std::lock_guard lock(s_->mu);
      if (s_->receivers == 0) return;
      s_->fired = true;
    }
    s_->changed.notify_all();
  }
  std::size_t receiver_count() const {
    std::lock_guard lock(s_->mu);
    return s_->receivers;
  }

 private:
  friend std::pair<CancelSender, CancelReceiver> new_cancel_signal();
  explicit CancelSender(std::shared_ptr<detail::CancelState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::CancelState> s_;
};

inline std::pair<CancelSender, CancelReceiver> new_cancel_signal() {
  auto s = std::make_shared<detail::CancelState>();
  return {CancelSender(s), CancelReceiver(s)};
}

inline void fire_cancel_signal(const CancelSender& sender) { sender.fire(); }

}  // namespace pondrel::clipboard_engine
