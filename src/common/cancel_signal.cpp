#include "common/cancel_signal.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pondrel {

struct CancelSignal::State {
  std::atomic<bool> fired{false};
  std::mutex mu;
  std::condition_variable changed;
};

CancelSignal::CancelSignal() : s_(std::make_shared<State>()) {}

void CancelSignal::fire() const {
  {
    // Set under the lock so a waiter between its check and its sleep is
    // not missed.
    std::lock_guard lock(s_->mu);
    s_->fired.store(true);
  }
  s_->changed.notify_all();
}

bool CancelSignal::fired() const { return s_->fired.load(); }

bool CancelSignal::wait_for(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(s_->mu);
  return s_->changed.wait_for(lock, limit, [&] { return s_->fired.load(); });
}

}  // namespace pondrel
