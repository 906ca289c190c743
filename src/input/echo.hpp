#pragma once
// The echo cells: what this core expects to see again in its own tap after
// it warped the cursor or injected events, so routing doesn't send its own
// output back out. Shared between the tap thread and the injection thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/clock.hpp"

namespace pondrel::input {

class EchoCells {
 public:
  static constexpr std::chrono::milliseconds kPointerEchoWindow{80};
  static constexpr std::uint64_t kPointerEchoCap = 1024;

  explicit EchoCells(const Clock& clock = system_clock()) : clock_(&clock) {}

  // An expected pointer event at (x, y), or anywhere, within the window.
  void note_pointer_echo(double x, double y, bool any_position);
  // The pointer filter, before routing: true when the move is this core's
  // own echo and must pass untouched. Consumes one expected echo.
  bool is_pointer_echo(double x, double y);
  // Withdraws one expected pointer echo (a warp that failed).
  bool take_pointer_echo() { return take_echo(pointer_echo_count_); }

  // The injector expects one more key event back, until `until`.
  void note_key_echo(Clock::Instant until);
  // True when a key event is the echo of an injected key.
  bool consume_key_echo();

  std::uint64_t pointer_echo_count() const { return pointer_echo_count_.load(); }
  std::uint64_t key_echo_count() const { return key_echo_count_.load(); }
  const Clock& clock() const { return *clock_; }

 private:
  static bool take_echo(std::atomic<std::uint64_t>& counter);

  struct PointerEcho {
    std::optional<Clock::Instant> until;
    double x = 0, y = 0;
    bool any_position = false;
  };

  const Clock* clock_;
  std::atomic<std::uint64_t> pointer_echo_count_{0};
  std::mutex pointer_mu_;
  PointerEcho pointer_echo_;
  std::atomic<std::uint64_t> key_echo_count_{0};
  std::mutex key_mu_;
  std::optional<Clock::Instant> key_echo_until_;
};

}  // namespace pondrel::input
