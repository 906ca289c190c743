#include "clipboard_engine/unread_bytes.hpp"

#include <algorithm>

namespace pondrel::clipboard_engine {

bool UnreadAccount::take(std::uint64_t n) {
  // Only the worker takes; the others only give back, so what is read here
  // can only have shrunk by the time it is added to.
  const std::uint64_t mine = held_.load(std::memory_order_relaxed);
  const std::uint64_t all = total_->load(std::memory_order_relaxed);
  if (n > limits_.per_peer - std::min(mine, limits_.per_peer) || n > limits_.total - std::min(all, limits_.total))
    return false;
  held_.fetch_add(n, std::memory_order_relaxed);
  total_->fetch_add(n, std::memory_order_relaxed);
  return true;
}

void UnreadAccount::give_back(std::uint64_t n) {
  held_.fetch_sub(n, std::memory_order_relaxed);
  total_->fetch_sub(n, std::memory_order_relaxed);
}

const std::shared_ptr<UnreadAccount>& UnreadBytes::account(const PeerId& peer) {
  for (const auto& [id, a] : accounts_)
    if (same_link(id, peer)) return a;
  return accounts_.emplace_back(peer, std::make_shared<UnreadAccount>(total_, limits_)).second;
}

void UnreadBytes::forget(const PeerId& peer) {
  std::erase_if(accounts_, [&](const auto& entry) { return same_link(entry.first, peer); });
}

}  // namespace pondrel::clipboard_engine
