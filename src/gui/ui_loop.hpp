#pragma once
// The UI thread as the GUI's logic reaches it: posting a closure to it,
// single-shot timers on it, and the clock its timers follow. The toolkit
// bridge implements it over its event loop; ManualUiLoop runs everything
// only when told, so tests step time and the loop by hand.
//
// A caller may rely on: closures and timers run on the UI thread, one at a
// time, in posting order (timers in due order, ties in starting order);
// nothing runs after stop().
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "common/clock.hpp"

namespace pondrel::gui {

class UiLoop {
 public:
  virtual ~UiLoop() = default;
  // Queues fn for the UI thread; false when the loop no longer accepts
  // work (it has ended), and fn is dropped.
  virtual bool post(std::function<void()> fn) = 0;
  // Runs fn once on the UI thread after the delay; dropped when the loop
  // ends first.
  virtual void single_shot(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual const Clock& clock() const = 0;
};

class ManualUiLoop final : public UiLoop {
 public:
  explicit ManualUiLoop(ManualClock& clock) : clock_(clock) {}

  bool post(std::function<void()> fn) override;
  void single_shot(std::chrono::milliseconds delay, std::function<void()> fn) override;
  const Clock& clock() const override { return clock_; }

  // Runs what was posted so far (and what those post in turn); returns how
  // many closures ran.
  std::size_t run_posted();
  // Moves the clock on by d, running each timer as its time comes and the
  // posted closures after each.
  void advance(std::chrono::milliseconds d);
  // Ends the loop: later posts are refused, pending work is dropped.
  void stop();
  bool stopped() const;
  std::size_t pending_timers() const;

 private:
  ManualClock& clock_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::deque<std::function<void()>> posted_;
  std::uint64_t next_timer_ = 0;
  // (due time, start order) → action.
  std::map<std::pair<Clock::Instant, std::uint64_t>, std::function<void()>> timers_;
};

}  // namespace pondrel::gui
