#include "common/cancel_signal.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace pondrel {

struct CancelSignal::State {
  std::atomic<bool> fired{false};
  std::mutex mu;
  std::condition_variable changed;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::function<void()>> wakes;
};

CancelSignal::Subscription::Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) {
  o.state_.reset();
}

CancelSignal::Subscription& CancelSignal::Subscription::operator=(Subscription&& o) noexcept {
  if (this != &o) {
    end();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.state_.reset();
  }
  return *this;
}

CancelSignal::Subscription::~Subscription() { end(); }

void CancelSignal::Subscription::end() {
  if (auto s = state_.lock()) {
    std::lock_guard lock(s->mu);
    s->wakes.erase(id_);
  }
  state_.reset();
}

CancelSignal::CancelSignal() : s_(std::make_shared<State>()) {}

void CancelSignal::fire() const {
  std::map<std::uint64_t, std::function<void()>> wakes;
  {
    // Set under the lock so a waiter between its check and its sleep, or a
    // subscriber between its check and its entry, is not missed.
    std::lock_guard lock(s_->mu);
    if (s_->fired.exchange(true)) return;
    wakes.swap(s_->wakes);
  }
  s_->changed.notify_all();
  // Outside the lock: a wake-up may drop its own or another subscription.
  for (auto& [id, wake] : wakes) wake();
}

bool CancelSignal::fired() const { return s_->fired.load(); }

bool CancelSignal::wait_for(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(s_->mu);
  return s_->changed.wait_for(lock, limit, [&] { return s_->fired.load(); });
}

CancelSignal::Subscription CancelSignal::on_fire(std::function<void()> wake) const {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->fired.load()) {
      const std::uint64_t id = s_->next_id++;
      s_->wakes.emplace(id, std::move(wake));
      return Subscription(s_, id);
    }
  }
  wake();
  return Subscription();
}

}  // namespace pondrel
