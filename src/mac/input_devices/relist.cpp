#include "mac/input_devices/relist.hpp"

namespace pondrel::mac::input_devices {

std::optional<std::vector<InputDeviceInfo>> HidRelisting::tick(Clock::Instant now, const Lister& list) {
  if (now - listed_at_ < kPeriod) return std::nullopt;
  listed_at_ = now;
  auto fresh = list();
  if (fresh == current_) return std::nullopt;
  current_ = fresh;
  return fresh;
}

}  // namespace pondrel::mac::input_devices
