#pragma once
// The network's stop signal: set once at core stop; every accept loop,
// connection and writer ends when it is set. A task that waits on something
// else (a socket, its queue) subscribes a wake-up, which the trigger runs, so
// nobody has to poll the flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pondrel::peer_link {

class StopSignal {
  struct State {
    std::atomic<bool> flag{false};
    std::mutex mu;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> wakes;
  };

 public:
  // Ends its wake-up when it goes. The wake-up may still run once while the
  // subscription is being dropped, so it must be safe to run late.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) { o.state_.reset(); }
    Subscription& operator=(Subscription&& o) noexcept {
      if (this != &o) {
        end();
        state_ = std::move(o.state_);
        id_ = o.id_;
        o.state_.reset();
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { end(); }

   private:
    friend class StopSignal;
    Subscription(std::weak_ptr<State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
    void end() {
      if (auto s = state_.lock()) {
        std::lock_guard lock(s->mu);
        s->wakes.erase(id_);
      }
      state_.reset();
    }
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  StopSignal() : state_(std::make_shared<State>()) {}

  // Sets the flag, then runs every wake-up subscribed so far, once.
  void trigger() const {
    std::map<std::uint64_t, std::function<void()>> wakes;
    {
      std::lock_guard lock(state_->mu);
      if (state_->flag.exchange(true)) return;
      wakes.swap(state_->wakes);
    }
    for (auto& [id, wake] : wakes) wake();
  }
  bool stopped() const { return state_->flag.load(); }

  // Runs wake when the signal is set; at once when it already is.
  [[nodiscard]] Subscription on_stop(std::function<void()> wake) const {
    {
      std::lock_guard lock(state_->mu);
      if (!state_->flag.load()) {
        const std::uint64_t id = state_->next_id++;
        state_->wakes.emplace(id, std::move(wake));
        return Subscription(state_, id);
      }
    }
    wake();
    return Subscription();
  }

 private:
  std::shared_ptr<State> state_;  // copies share one signal
};

}  // namespace pondrel::peer_link
