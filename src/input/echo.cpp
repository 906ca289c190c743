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
    if (clock_->now() > *pointer_echo_.until) {
      pointer_echo_count_ = 0;
      pointer_echo_.until.reset();
      return false;
    }
    echo = pointer_echo_;
  }
  if (echo.any_position || (std::abs(x - echo.x) <= 1.0 && std::abs(y - echo.y) <= 1.0))
    return take_echo(pointer_echo_count_);
  return false;
}

void EchoCells::note_key_echo(Clock::Instant until) {
  key_echo_count_.fetch_add(1);
  std::lock_guard lock(key_mu_);
  key_echo_until_ = until;
}

bool EchoCells::consume_key_echo() {
  if (key_echo_count_.load() == 0) return false;
  std::optional<Clock::Instant> until;
  {
    std::lock_guard lock(key_mu_);
    until = key_echo_until_;
  }
  if (!until) {
    key_echo_count_ = 0;
    return false;
  }
  if (clock_->now() > *until) {
    key_echo_count_ = 0;
    std::lock_guard lock(key_mu_);
    key_echo_until_.reset();
    return false;
  }
  return take_echo(key_echo_count_);
}

}  // namespace pondrel::input
