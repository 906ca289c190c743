#include "peer_link/routed_seen.hpp"

namespace pondrel::peer_link {

void RoutedSeen::forget_front() {
  auto& [at, key] = order_.front();
  auto it = seen_.find(key);
  if (it != seen_.end() && it->second.at == at) {
    if (it->second.copies == Copies::EveryWay) forgotten_.forget(key.first, key.second);
    seen_.erase(it);
  }
  order_.pop_front();
}

bool RoutedSeen::first_sight(const std::string& origin, std::uint64_t seq, Instant now, Copies copies) {
  std::lock_guard lock(mutex_);
  while (!order_.empty() && now - order_.front().first > kRoutedSeenSpan) forget_front();
  auto key = std::make_pair(origin, seq);
  if (seen_.contains(key)) return false;
  if (copies == Copies::EveryWay && forgotten_.covers(origin, seq)) return false;
  while (seen_.size() >= capacity_ && !order_.empty()) forget_front();
  seen_.emplace(key, Entry{now, copies});
  order_.emplace_back(now, std::move(key));
  return true;
}

std::size_t RoutedSeen::size() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

}  // namespace pondrel::peer_link
