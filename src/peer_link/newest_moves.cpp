#include "peer_link/newest_moves.hpp"

namespace pondrel::peer_link {

bool NewestMoves::take(const std::string& origin, std::uint64_t seq, Instant now) {
  std::lock_guard lock(mutex_);
  auto it = by_origin_.find(origin);
  if (it == by_origin_.end()) {
    if (by_origin_.size() >= kMaxMoveOrigins) {
      by_origin_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(origin);
    by_origin_.emplace(origin, Origin{seq, now, std::prev(order_.end())});
    return true;
  }
  Origin& o = it->second;
  if (seq <= o.newest && o.newest - seq <= kOlderMoveSpan && now - o.taken <= kOlderMoveWindow) return false;
  o.newest = seq;
  o.taken = now;
  order_.splice(order_.end(), order_, o.in_order);
  return true;
}

std::size_t NewestMoves::origins() const {
  std::lock_guard lock(mutex_);
  return by_origin_.size();
}

}  // namespace pondrel::peer_link
