#pragma once
// The system's click count for injected button events: a press of the same
// button soon after the last one and close to it counts as a double or
// triple click, and its release carries the same count.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/clock.hpp"
#include "input/route_types.hpp"

namespace pondrel::input {

inline constexpr std::chrono::milliseconds kClickInterval{500};
inline constexpr double kClickDistance = 6.0;
inline constexpr std::int64_t kMaxClickCount = 3;

class ClickCounter {
 public:
  std::int64_t press(std::uint8_t button, Point at, Clock::Instant now);
  std::int64_t release(std::uint8_t button);

 private:
  struct Press {
    std::uint8_t button = 0;
    Clock::Instant at;
    Point pos;
    std::int64_t count = 1;
  };
  std::mutex mu_;
  std::optional<Press> last_;
  bool pending_ = false;
};

}  // namespace pondrel::input
