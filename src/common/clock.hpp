#pragma once
// Time sources, injectable so timing rules are tested without sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace pondrel {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Wall-clock milliseconds since the UNIX epoch.
  virtual std::int64_t unix_millis() const = 0;
};

// The process's real clocks.
const Clock& system_clock();

// The wall clock as the unsigned millisecond stamps of files, logs and
// deadlines: a clock set before 1970 reads as 0.
std::uint64_t unix_time_ms(const Clock& clock);

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_millis = 1'700'000'000'000) : unix_ms_(unix_millis) {}
  Instant now() const override { return Instant(std::chrono::nanoseconds(steady_ns_.load())); }
  std::int64_t unix_millis() const override { return unix_ms_.load(); }
  void advance(std::chrono::nanoseconds d) {
    steady_ns_ += d.count();
    unix_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }

 private:
  std::atomic<std::int64_t> steady_ns_{1'000'000'000};
  std::atomic<std::int64_t> unix_ms_;
};

}  // namespace pondrel
