#include "input/echo.hpp"

#include <cmath>

namespace pondrel::input {

bool EchoCells::take_echo(std::atomic<std::uint64_t>& counter) {
  std::uint64_t v = counter.load();
  while (v > 0) {
    if (counter.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

void EchoCells::note_pointer_echo(double x, double y, bool any_position) {
  std::uint64_t v = pointer_echo_count_.load();
  while (v < kPointerEchoCap && !pointer_echo_count_.compare_exchange_weak(v, v + 1)) {
  }
  std::lock_guard lock(pointer_mu_);
  pointer_echo_ = {clock_->now() + kPointerEchoWindow, x, y, any_position};
}

bool EchoCells::is_pointer_echo(double x, double y) {
  if (pointer_echo_count_.load() == 0) return false;
  PointerEcho echo;
  {
    std::lock_guard lock(pointer_mu_);
    if (!pointer_echo_.until) {
      pointer_echo_count_ = 0;
      return false;
    }
    if (injecting_.load() == 0 && ran_out(pointer_echo_.until, clock_->now(), kPointerEchoWindow, stall_.get())) {
      pointer_echo_count_ = 0;
      return false;
    }
    echo = pointer_echo_;
  }
  if (echo.any_position || (std::abs(x - echo.x) <= 1.0 && std::abs(y - echo.y) <= 1.0))
    return take_echo(pointer_echo_count_);
  return false;
}

bool EchoCells::ran_out(std::optional<Clock::Instant>& until, Clock::Instant now, std::chrono::milliseconds window,
                        StallWatch* stall) {
  if (now <= *until) return false;
  if (stall != nullptr && stall->passed_in_a_stall(*until)) {
    until = now + window;
    return false;
  }
  until.reset();
  return true;
}

void EchoCells::TimedEchoes::note(Clock::Instant deadline) {
  std::uint64_t v = count.load();
  while (v < kKeyEchoCap && !count.compare_exchange_weak(v, v + 1)) {
  }
  std::lock_guard lock(mu);
  until = deadline;
}

bool EchoCells::TimedEchoes::consume(Clock::Instant now, bool injecting, StallWatch* stall,
                                     std::chrono::milliseconds window) {
  if (count.load() == 0) return false;
  {
    std::lock_guard lock(mu);
    if (!until) {
      count = 0;
      return false;
    }
    if (!injecting && ran_out(until, now, window, stall)) {
      count = 0;
      return false;
    }
  }
  return take_echo(count);
}

void EchoCells::TimedEchoes::restart(Clock::Instant deadline) {
  if (count.load() == 0) return;
  std::lock_guard lock(mu);
  if (until && *until < deadline) until = deadline;
}

void EchoCells::restart_echo_windows() {
  auto now = clock_->now();
  if (pointer_echo_count_.load() > 0) {
    std::lock_guard lock(pointer_mu_);
    if (pointer_echo_.until && *pointer_echo_.until < now + kPointerEchoWindow)
      pointer_echo_.until = now + kPointerEchoWindow;
  }
  keys_.restart(now + kKeyEchoWindow);
  mouse_.restart(now + kMouseEchoWindow);
}

}  // namespace pondrel::input
