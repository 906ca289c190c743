#pragma once
// Waking a sleeping display when a peer moves this machine's pointer, at
// most once every 2 s so a stream of moves doesn't flood the power manager.
#include <chrono>
#include <mutex>
#include <optional>

#include "common/clock.hpp"

namespace pondrel::mac::input {

inline constexpr std::chrono::seconds kWakeThrottle{2};
inline constexpr const char* kWakeAssertionName = "Pondrel remote input";

class DisplayWake {
 public:
  // Asks the power manager to wake the displays when the main one sleeps
  // and no request went out in the last 2 s. True when it asked.
  bool wake_if_asleep(const Clock& clock);

 private:
  std::mutex mu_;
  std::optional<Clock::Instant> last_request_;
};

}  // namespace pondrel::mac::input
