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
    const auto now = clock_->now();
    if (now > *pointer_echo_.until && injecting_.load() == 0) {
      if (!ran_out_in_a_stall(stall_.get(), *pointer_echo_.until)) {
        pointer_echo_count_ = 0;
        pointer_echo_.until.reset();
        return false;
      }
      pointer_echo_.until = now + kPointerEchoWindow;
    }
    echo = pointer_echo_;
  }
  if (echo.any_position || (std::abs(x - echo.x) <= 1.0 && std::abs(y - echo.y) <= 1.0))
    return take_echo(pointer_echo_count_);
  return false;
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
    if (now > *until && !injecting) {
      if (!ran_out_in_a_stall(stall, *until)) {
        count = 0;
        until.reset();
        return false;
      }
      until = now + window;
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
