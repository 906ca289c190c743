#include "peer_link/handshake_slots.hpp"

#include <deque>
#include <tuple>

namespace pondrel::peer_link {

namespace {

// An address without its port: what one machine connects from.
auto host_key(const SocketAddr& a) { return std::make_tuple(a.is_v6, a.ip, a.scope_id); }

}  // namespace

struct HandshakeSlots::Counts {
  struct Pending {
    std::uint64_t seq = 0;  // order of the takes: lower is older
    SocketAddr from;
    CancelSignal given_away;
  };
  struct Host {
    std::deque<Pending> pending;  // oldest first
    bool remembered = false;
  };
  using HostKey = decltype(host_key(SocketAddr{}));

  std::mutex mutex;
  std::size_t overall_limit;
  std::size_t per_address_limit;
  std::size_t total = 0;
  std::uint64_t next_seq = 1;
  std::map<HostKey, Host> by_host;

  // The address that gives way to a newcomer holding `mine` slots: the one
  // holding most among strangers (a remembered peer's only when no stranger
  // holds any), the one whose oldest connection is oldest among equals. Null
  // when the newcomer has no claim on its slots.
  std::map<HostKey, Host>::iterator yielding(const HostKey& newcomer, std::size_t mine, bool remembered) {
    auto best = by_host.end();
    auto better = [&](const Host& a) {
      if (best == by_host.end()) return true;
      const Host& b = best->second;
      if (a.remembered != b.remembered) return !a.remembered;
      if (a.pending.size() != b.pending.size()) return a.pending.size() > b.pending.size();
      return a.pending.front().seq < b.pending.front().seq;
    };
    for (auto it = by_host.begin(); it != by_host.end(); ++it)
      if (it->first != newcomer && !it->second.pending.empty() && better(it->second)) best = it;
    if (best == by_host.end()) return best;
    const Host& b = best->second;
    if (remembered && !b.remembered) return best;
    if (b.remembered && !remembered) return by_host.end();
    return mine < b.pending.size() ? best : by_host.end();
  }
};

HandshakeSlots::HandshakeSlots(std::size_t overall, std::size_t per_address) : counts_(std::make_shared<Counts>()) {
  counts_->overall_limit = overall;
  counts_->per_address_limit = per_address;
}

expected<HandshakeSlots::Taken, HandshakeSlots::Refused> HandshakeSlots::take(const SocketAddr& from,
                                                                             bool remembered) {
  std::optional<Counts::Pending> displaced;  // told after the lock
  Taken taken;
  {
    std::lock_guard lock(counts_->mutex);
    const Counts::HostKey key = host_key(from);
    Counts::Host& mine = counts_->by_host[key];
    mine.remembered = remembered;
    if (mine.pending.size() >= counts_->per_address_limit)
      return unexpected(Refused{Refusal::FromThisAddress, counts_->per_address_limit});
    if (counts_->total >= counts_->overall_limit) {
      auto yielding = counts_->yielding(key, mine.pending.size(), remembered);
      if (yielding == counts_->by_host.end()) {
        if (mine.pending.empty()) counts_->by_host.erase(key);
        return unexpected(Refused{Refusal::Overall, counts_->overall_limit});
      }
      displaced = std::move(yielding->second.pending.front());
      yielding->second.pending.pop_front();
      if (yielding->second.pending.empty()) counts_->by_host.erase(yielding);
      --counts_->total;
    }
    const std::uint64_t seq = counts_->next_seq++;
    CancelSignal given_away;
    mine.pending.push_back(Counts::Pending{seq, from, given_away});
    ++counts_->total;
    taken.slot = Slot(counts_, from, seq, std::move(given_away));
    if (displaced) taken.displaced = displaced->from;
  }
  if (displaced) displaced->given_away.fire();
  return taken;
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
    seq_ = other.seq_;
    given_away_ = other.given_away_;
    other.counts_ = nullptr;
  }
  return *this;
}

void HandshakeSlots::Slot::reset() {
  if (!counts_) return;
  {
    std::lock_guard lock(counts_->mutex);
    auto it = counts_->by_host.find(host_key(from_));
    if (it != counts_->by_host.end()) {
      auto& pending = it->second.pending;
      for (auto p = pending.begin(); p != pending.end(); ++p)
        if (p->seq == seq_) {
          pending.erase(p);
          --counts_->total;
          break;
        }
      // A slot given away was counted out already.
      if (pending.empty()) counts_->by_host.erase(it);
    }
  }
  counts_.reset();
}

}  // namespace pondrel::peer_link
