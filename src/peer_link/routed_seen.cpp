#include "peer_link/routed_seen.hpp"

namespace pondrel::peer_link {

bool RoutedSeen::first_sight(const std::string& origin, std::uint64_t seq, Instant now) {
  std::lock_guard lock(mutex_);
  while (!order_.empty() && now - order_.front().first > kRoutedSeenSpan) {
    auto it = seen_.find(order_.front().second);
    if (it != seen_.end() && it->second == order_.front().first) seen_.erase(it);
    order_.pop_front();
  }
  auto key = std::make_pair(origin, seq);
  if (seen_.contains(key)) return false;
  while (seen_.size() >= capacity_ && !order_.empty()) {
    seen_.erase(order_.front().second);
    order_.pop_front();
  }
  seen_.emplace(key, now);
  order_.emplace_back(now, std::move(key));
  return true;
}

std::size_t RoutedSeen::size() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

}  // namespace pondrel::peer_link
