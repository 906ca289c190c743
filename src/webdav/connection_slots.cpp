#include "webdav/connection_slots.hpp"

namespace pondrel::webdav {

ConnectionSlots::Admission ConnectionSlots::make_room(Instant now) {
  if (live() < capacity_ && held() < 2 * capacity_) return {true, std::nullopt, std::nullopt};
  if (held() >= 2 * capacity_) return {};
  // Ids grow with accept order, so the first waiting slot is the oldest.
  for (auto& [id, slot] : slots_) {
    if (!slot.waiting || slot.dropped) continue;
    if (now - slot.since < grace_) return {false, std::nullopt, slot.since + grace_};
    slot.dropped = true;
    ++dropped_;
    return {true, slot.fd, std::nullopt};
  }
  return {};
}

ConnectionSlots::Id ConnectionSlots::add(int fd, Instant now) {
  const Id id = next_++;
  slots_.emplace(id, Slot{fd, now});
  return id;
}

bool ConnectionSlots::request_arrived(Id id) {
  auto it = slots_.find(id);
  if (it == slots_.end() || it->second.dropped) return false;
  it->second.waiting = false;
  return true;
}

void ConnectionSlots::release(Id id) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  if (it->second.dropped) --dropped_;
  slots_.erase(it);
}

std::vector<int> ConnectionSlots::drop_all_waiting() {
  std::vector<int> fds;
  for (auto& [id, slot] : slots_) {
    if (!slot.waiting || slot.dropped) continue;
    slot.dropped = true;
    ++dropped_;
    fds.push_back(slot.fd);
  }
  return fds;
}

}  // namespace pondrel::webdav
