#pragma once
// The core tick's periodic re-listing of local keyboards and mice: a new
// listing every 2 s, reported only when the list changed, so that the tick
// re-applies the capture settings and tells the peers only then.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "common/clock.hpp"
#include "mac/input_devices/device_info.hpp"

namespace pondrel::mac::input_devices {

class HidRelisting {
 public:
  static constexpr std::chrono::seconds kPeriod{2};
  using Lister = std::function<std::vector<InputDeviceInfo>()>;

  // `current` is the start-up listing, taken at `listed_at`.
  HidRelisting(std::vector<InputDeviceInfo> current, Clock::Instant listed_at)
      : current_(std::move(current)), listed_at_(listed_at) {}

  // When the timer is 2 s old or older: restarts it and lists again; gives
  // the new list when it differs from the current one (which it replaces).
  std::optional<std::vector<InputDeviceInfo>> tick(Clock::Instant now, const Lister& list);

  const std::vector<InputDeviceInfo>& current() const { return current_; }
  // A listing made outside the timer (after a sharing change) becomes current.
  void replace(std::vector<InputDeviceInfo> list) { current_ = std::move(list); }

 private:
  std::vector<InputDeviceInfo> current_;
  Clock::Instant listed_at_;
};

}  // namespace pondrel::mac::input_devices
