#include "peer_link/routed_seen.hpp"

namespace pondrel::peer_link {

void RoutedSeen::forget_front(Copies copies) {
  Order& order = order_of(copies);
  const Key& key = order.front().second;
  // Each entry stands in the order of its own kind, once.
  seen_.erase(key);
  if (copies == Copies::EveryWay) forgotten_.forget(key.first, key.second);
  order.pop_front();
}

bool RoutedSeen::first_sight(const std::string& origin, std::uint64_t seq, Instant now, Copies copies) {
  std::lock_guard lock(mutex_);
  for (Copies kind : {Copies::EveryWay, Copies::OneWay}) {
    const Order& order = order_of(kind);
    while (!order.empty() && now - order.front().first > kRoutedSeenSpan) forget_front(kind);
  }
  auto key = std::make_pair(origin, seq);
  if (seen_.contains(key)) return false;
  if (copies == Copies::EveryWay && forgotten_.covers(origin, seq)) return false;
  Order& order = order_of(copies);
  while (order.size() >= capacity_ && !order.empty()) forget_front(copies);
  seen_.emplace(key, copies);
  order.emplace_back(now, std::move(key));
  return true;
}

std::size_t RoutedSeen::size() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

}  // namespace pondrel::peer_link
