#pragma once
// A watched boolean that tells work to stop: the core's stop for the network
// tasks and for the clipboard engine, a connection's stop for its writer.
// It starts false, is set once by fire() and never goes back. Copies share
// the one value, so whoever holds a copy may fire it or look at it:
// fired() is a plain atomic read, cheap enough for every turn of a loop on
// the runtime; wait_for() lets a plain thread sleep until it is set or a
// time-out passes; on_fire() lets a task that sleeps on something else (a
// socket, its queue) be woken by the firing, so nobody polls the value.
// Firing never blocks, and firing a signal that nobody looks at any more
// does nothing harmful.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace pondrel {

class CancelSignal {
  struct State;

 public:
  // Ends its wake-up when it goes. The wake-up may still run once while the
  // subscription is being dropped, so it must be safe to run late.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& o) noexcept;
    Subscription& operator=(Subscription&& o) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

   private:
    friend class CancelSignal;
    Subscription(std::weak_ptr<State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
    void end();
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  CancelSignal();

  // Sets the signal, then runs every wake-up subscribed so far, once, on the
  // firing thread.
  void fire() const;
  bool fired() const;
  // True when the signal is set within the limit (at once when it is set
  // already), false when the limit passes first.
  bool wait_for(std::chrono::steady_clock::duration limit) const;
  // Runs wake when the signal is fired; at once, on the caller's thread,
  // when it is set already.
  [[nodiscard]] Subscription on_fire(std::function<void()> wake) const;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace pondrel
