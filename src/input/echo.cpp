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

void EchoCells::note_pointer_echo(double x, double y) {
  std::uint64_t v = pointer_echo_count_.load();
  while (v < kPointerEchoCap && !pointer_echo_count_.compare_exchange_weak(v, v + 1)) {
  }
  std::lock_guard lock(pointer_mu_);
  until_ = clock_->now() + kPointerEchoWindow;
  x_ = x;
  y_ = y;
}

bool EchoCells::is_pointer_echo(double x, double y) {
  if (pointer_echo_count_.load() == 0) return false;
  {
    std::lock_guard lock(pointer_mu_);
    if (!until_) {
      pointer_echo_count_ = 0;
      return false;
    }
    if (injecting_.load() == 0 && ran_out(clock_->now())) {
      pointer_echo_count_ = 0;
      return false;
    }
    if (std::abs(x - x_) > 1.0 || std::abs(y - y_) > 1.0) return false;
  }
  return take_echo(pointer_echo_count_);
}

bool EchoCells::ran_out(Clock::Instant now) {
  if (now <= *until_) return false;
  if (stall_ != nullptr) {
    if (auto end = stall_->end_of_stall_over(*until_)) {
      until_ = *end + kPointerEchoWindow;
      if (now <= *until_) return false;
    }
  }
  until_.reset();
  return true;
}

void EchoCells::restart_echo_windows() {
  if (pointer_echo_count_.load() == 0) return;
  const auto deadline = clock_->now() + kPointerEchoWindow;
  std::lock_guard lock(pointer_mu_);
  if (until_ && *until_ < deadline) until_ = deadline;
}

}  // namespace pondrel::input
