#include "peer_link/peer_table.hpp"

#include <limits>

namespace pondrel::peer_link {

bool local_dial_preferred(const std::string& local_device_id, const std::string& peer_device_id) {
  return local_device_id < peer_device_id;
}

std::size_t PeerTable::size() const {
  std::lock_guard lock(mutex_);
  return peers_.size();
}

std::uint32_t PeerTable::peer_count() const {
  auto n = size();
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

std::optional<std::size_t> PeerTable::try_count() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return peers_.size();
}

bool PeerTable::contains(const SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  return peers_.contains(addr);
}

bool PeerTable::has_device(const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [a, e] : peers_)
    if (e.device_id == device_id) return true;
  return false;
}

std::optional<std::string> PeerTable::device_at(const SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end()) return std::nullopt;
  return it->second.device_id;
}

std::optional<SocketAddr> PeerTable::address_of_device(const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [a, e] : peers_)
    if (e.device_id == device_id) return a;
  return std::nullopt;
}

std::vector<SocketAddr> PeerTable::addresses() const {
  std::lock_guard lock(mutex_);
  std::vector<SocketAddr> out;
  out.reserve(peers_.size());
  for (const auto& [a, e] : peers_) out.push_back(a);
  return out;
}

std::optional<OutboundSender> PeerTable::outbound_sender(const SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end()) return std::nullopt;
  return it->second.outbound_sender;
}

std::optional<OutboundWay> PeerTable::outbound_way(const SocketAddr& addr) const { return outbound_way_to(addr, {}); }

std::optional<OutboundWay> PeerTable::outbound_way_to(const SocketAddr& addr, std::string_view device) const {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end() || (!device.empty() && it->second.device_id != device)) return std::nullopt;
  return OutboundWay{it->second.outbound_sender, it->second.direct_write};
}

std::vector<SocketAddr> PeerTable::addresses_except(const SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  std::vector<SocketAddr> out;
  for (const auto& [a, e] : peers_)
    if (a != addr) out.push_back(a);
  return out;
}

Registration PeerTable::register_connection(const SocketAddr& addr, PeerEntry entry,
                                            const std::string& local_device_id) {
  const bool preferred = local_dial_preferred(local_device_id, entry.device_id);
  std::vector<PeerEntry> dropped;  // released after the lock, ending their writers
  {
    std::lock_guard lock(mutex_);
    std::vector<SocketAddr> same;
    for (const auto& [a, e] : peers_)
      if (e.device_id == entry.device_id) {
        if (e.outbound == preferred && entry.outbound != preferred) return Registration::Suppressed;
        same.push_back(a);
      }
    if (same.empty() && !peers_.contains(addr) && peers_.size() >= kMaxPeerLinks) return Registration::Full;
    for (const auto& a : same) {
      dropped.push_back(std::move(peers_.at(a)));
      peers_.erase(a);
    }
    if (auto it = peers_.find(addr); it != peers_.end()) {
      dropped.push_back(std::move(it->second));
      peers_.erase(it);
    }
    peers_.emplace(addr, std::move(entry));
  }
  return Registration::Registered;
}

bool PeerTable::remove_if_owned(const SocketAddr& addr, const std::string& device_id, std::uint64_t connection_id) {
  std::optional<PeerEntry> dropped;
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end() || it->second.device_id != device_id || it->second.connection_id != connection_id)
    return false;
  dropped = std::move(it->second);
  peers_.erase(it);
  return true;
}

void PeerTable::clear_bulk_sender(const SocketAddr& addr, std::uint64_t bulk_channel) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end() || it->second.bulk_channel != bulk_channel) return;
  it->second.bulk_sender.reset();
  it->second.bulk_channel = 0;
}

void PeerTable::clear() {
  std::map<SocketAddr, PeerEntry> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(peers_);
}

ConnectWaitAsk PeerTable::ask_connect_wait(const SocketAddr& addr, std::shared_ptr<ConnectWait> wait) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end()) return ConnectWaitAsk::NoEntry;
  if (ConnectWait* held = it->second.connect_wait.get()) {
    held->extend_to(wait->end());
    return ConnectWaitAsk::Joined;
  }
  it->second.connect_wait = HeldConnectWait(std::move(wait));
  return ConnectWaitAsk::Kept;
}

ConnectWaitEnd PeerTable::end_connect_wait(const SocketAddr& addr, const ConnectWait& wait,
                                           ConnectWait::steady::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  // An entry that no longer holds the wait went, and told it so or is about
  // to: only a going entry lets go of it unasked.
  if (it == peers_.end() || it->second.connect_wait.get() != &wait) return ConnectWaitEnd::Left;
  if (wait.end() > now) return ConnectWaitEnd::MovedOn;
  it->second.connect_wait.give_back();
  return ConnectWaitEnd::GivenBack;
}

bool PeerTable::with_entry(const SocketAddr& addr, const std::function<void(PeerEntry&)>& fn) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(addr);
  if (it == peers_.end()) return false;
  fn(it->second);
  return true;
}

}  // namespace pondrel::peer_link
