#include "screen_layout/vouches.hpp"

#include <algorithm>
#include <iterator>

#include "common/text.hpp"

namespace pondrel::screen_layout {

namespace {

std::set<std::string> devices_shown(const ScreenLayout& layout) {
  std::set<std::string> out;
  for (const ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (const ScreenNode& n : *list)
      if (!n.id.is_local() && n.device_id && !is_blank(*n.device_id)) out.insert(*n.device_id);
  return out;
}

bool shows(const ScreenLayout& layout, const std::string& device) {
  for (const ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (const ScreenNode& n : *list)
      if (!n.id.is_local() && n.device_id == device) return true;
  return false;
}

}  // namespace

void Vouches::say(const ScreenLayout& layout, const std::string& peer, const std::string& machine, bool online) {
  if (!online) {
    if (auto it = by_peer_.find(peer); it != by_peer_.end()) {
      it->second.erase(machine);
      if (it->second.empty()) by_peer_.erase(it);
    }
    return;
  }
  if (is_blank(machine) || !shows(layout, machine)) return;
  std::set<std::string>& mine = by_peer_[peer];
  mine.insert(machine);
  if (mine.size() <= kMaxVouchedPerPeer) return;
  const std::set<std::string> shown = devices_shown(layout);
  std::erase_if(mine, [&](const std::string& m) { return !shown.contains(m); });
}

void Vouches::say_only(const ScreenLayout& layout, const std::string& peer, const std::vector<std::string>& online) {
  const std::set<std::string> shown = devices_shown(layout);
  std::set<std::string> mine;
  for (const std::string& m : online)
    if (shown.contains(m)) mine.insert(m);
  if (mine.empty())
    by_peer_.erase(peer);
  else
    by_peer_[peer] = std::move(mine);
}

void Vouches::link_ended(const std::string& peer) { by_peer_.erase(peer); }

void Vouches::forget_machine(const std::string& machine) {
  for (auto it = by_peer_.begin(); it != by_peer_.end();) {
    it->second.erase(machine);
    it = it->second.empty() ? by_peer_.erase(it) : std::next(it);
  }
}

bool Vouches::vouched(const std::string& machine) const {
  return std::ranges::any_of(by_peer_, [&](const auto& entry) { return entry.second.contains(machine); });
}

std::size_t Vouches::count(const std::string& peer) const {
  auto it = by_peer_.find(peer);
  return it == by_peer_.end() ? 0 : it->second.size();
}

bool take_unvouched_offline(ScreenLayout& layout, const Vouches& vouches,
                            const std::function<bool(const std::string& device)>& linked) {
  bool changed = false;
  for (ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (ScreenNode& n : *list) {
      if (!n.online || n.id.is_local() || !n.device_id || is_blank(*n.device_id)) continue;
      if (linked(*n.device_id) || vouches.vouched(*n.device_id)) continue;
      n.online = false;
      changed = true;
    }
  return changed;
}

}  // namespace pondrel::screen_layout
