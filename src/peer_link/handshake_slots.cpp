#include "peer_link/handshake_slots.hpp"

#include <tuple>

namespace pondrel::peer_link {

namespace {

// An address without its port: what one machine connects from.
auto host_key(const SocketAddr& a) { return std::make_tuple(a.is_v6, a.ip, a.scope_id); }
using HostKey = decltype(host_key(SocketAddr{}));

}  // namespace

struct HandshakeSlots::Counts {
  std::mutex mutex;
  std::size_t overall_limit;
  std::size_t per_address_limit;
  std::size_t total = 0;
  std::map<HostKey, std::size_t> by_host;
};

HandshakeSlots::HandshakeSlots(std::size_t overall, std::size_t per_address) : counts_(std::make_shared<Counts>()) {
  counts_->overall_limit = overall;
  counts_->per_address_limit = per_address;
}

expected<HandshakeSlots::Slot, HandshakeSlots::Refused> HandshakeSlots::take(const SocketAddr& from) {
  std::lock_guard lock(counts_->mutex);
  std::size_t& mine = counts_->by_host[host_key(from)];
  if (mine >= counts_->per_address_limit) return unexpected(Refused{Refusal::FromThisAddress, counts_->per_address_limit});
  if (counts_->total >= counts_->overall_limit) {
    if (mine == 0) counts_->by_host.erase(host_key(from));
    return unexpected(Refused{Refusal::Overall, counts_->overall_limit});
  }
  ++mine;
  ++counts_->total;
  return Slot(counts_, from);
}

std::size_t HandshakeSlots::in_use() const {
  std::lock_guard lock(counts_->mutex);
  return counts_->total;
}

HandshakeSlots::Slot& HandshakeSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    reset();
    counts_ = std::move(other.counts_);
    from_ = other.from_;
    other.counts_ = nullptr;
  }
  return *this;
}

void HandshakeSlots::Slot::reset() {
  if (!counts_) return;
  {
    std::lock_guard lock(counts_->mutex);
    auto it = counts_->by_host.find(host_key(from_));
    if (it != counts_->by_host.end() && --it->second == 0) counts_->by_host.erase(it);
    --counts_->total;
  }
  counts_.reset();
}

}  // namespace pondrel::peer_link
