#include "input/click_count.hpp"

#include <algorithm>
#include <cmath>

namespace pondrel::input {

std::int64_t ClickCounter::press(std::uint8_t button, Point at, Clock::Instant now) {
  std::lock_guard lock(mu_);
  std::int64_t count = 1;
  if (last_ && last_->button == button && now >= last_->at && now - last_->at <= kClickInterval &&
      std::abs(at.x - last_->pos.x) <= kClickDistance && std::abs(at.y - last_->pos.y) <= kClickDistance)
    count = std::min(last_->count + 1, kMaxClickCount);
  last_ = Press{button, now, at, count};
  pending_ = true;
  return count;
}

std::int64_t ClickCounter::release(std::uint8_t button) {
  std::lock_guard lock(mu_);
  std::int64_t count = 1;
  if (pending_ && last_ && last_->button == button && last_->count > 1) count = last_->count;
  pending_ = false;
  return count;
}

}  // namespace pondrel::input
