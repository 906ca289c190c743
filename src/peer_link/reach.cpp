#include "peer_link/reach.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <variant>

#include "wire/routed.hpp"

namespace pondrel::peer_link {

Reach::Reach(const Clock& clock, ReachBounds bounds) : clock_(&clock), bounds_(bounds) {}

bool Reach::fresh(const Word& w, Instant now) const { return now - w.at <= bounds_.fresh; }

bool Reach::answers_locked(const std::string& link, Instant now) const {
  auto it = link_heard_.find(link);
  return it != link_heard_.end() && now - it->second <= bounds_.answering;
}

bool Reach::counts(const Word& w, const Origin& o, Instant now) const {
  if (!fresh(w, now)) return false;
  if (o.link_ended && w.at <= *o.link_ended && now - *o.link_ended >= bounds_.doubt) return false;
  return w.relays <= 1 || (w.seq == o.newest_seq && w.relays == o.fewest_relays);
}

Reach::Instant Reach::stops_counting(const Word& w, const Origin& o) const {
  Instant at = w.at + bounds_.fresh + Instant::duration{1};
  if (o.link_ended && w.at <= *o.link_ended) at = std::min(at, *o.link_ended + bounds_.doubt);
  return at;
}

bool Reach::reached_locked(const std::string& machine, Instant now) const {
  auto origin = origins_.find(machine);
  if (origin == origins_.end()) return false;
  for (const auto& [link, words] : by_link_)
    if (auto w = words.find(machine); w != words.end() && counts(w->second, origin->second, now)) return true;
  return false;
}

void Reach::heard(const std::string& link, const std::string& origin, const std::optional<SocketAddr>& origin_addr,
                  std::uint64_t seq, unsigned relays) {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  link_heard_[link] = now;
  changed_since_look_ = true;
  auto& words = by_link_[link];
  auto w = words.find(origin);
  if (w == words.end()) {
    if (words.size() >= bounds_.machines_per_link) {
      if (words.empty()) by_link_.erase(link);
      return;
    }
    w = words.emplace(origin, Word{}).first;
  } else if (seq < w->second.seq && now - w->second.at <= bounds_.fresh) {
    // A copy that came late the longer way tells nothing newer.
    return;
  }
  Origin& o = origins_[origin];
  // Only stale words left (a restarted machine may count from lower): the
  // newest envelope starts afresh.
  const bool stale = std::ranges::none_of(by_link_, [&](const auto& entry) {
    if (&entry.second == &words) return false;
    auto it = entry.second.find(origin);
    return it != entry.second.end() && now - it->second.at <= bounds_.fresh;
  });
  if (seq > o.newest_seq || (stale && seq != o.newest_seq)) {
    o.newest_seq = seq;
    o.fewest_relays = relays;
  } else if (seq == o.newest_seq) {
    o.fewest_relays = std::min(o.fewest_relays, relays);
  }
  if (origin_addr) o.addr = origin_addr;
  w->second = Word{seq, relays, now};
}

void Reach::link_heard(const std::string& link) {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  link_heard_[link] = now;
}

void Reach::brought_first(const std::string& link, const std::string& machine) {
  std::lock_guard lock(mutex_);
  if (auto o = origins_.find(machine); o != origins_.end()) o->second.latest_way = link;
}

void Reach::said_online(const std::string& machine, bool online) {
  std::lock_guard lock(mutex_);
  if (auto o = origins_.find(machine); o != origins_.end()) o->second.said_online = online;
}

std::vector<OutOfReach> Reach::settle(const std::set<std::string>& dropped, Instant now) {
  std::vector<OutOfReach> out;
  for (const auto& machine : dropped) {
    if (reached_locked(machine, now)) continue;
    auto origin = origins_.find(machine);
    if (origin == origins_.end()) continue;
    out.push_back({machine, origin->second.addr});
    const bool spoken = std::ranges::any_of(by_link_, [&](const auto& entry) { return entry.second.contains(machine); });
    if (!spoken) origins_.erase(origin);
  }
  return out;
}

std::vector<OutOfReach> Reach::listed(const std::string& link, const std::set<std::string>& online) {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  changed_since_look_ = true;
  auto words = by_link_.find(link);
  if (words == by_link_.end()) return {};
  std::set<std::string> dropped;
  for (auto it = words->second.begin(); it != words->second.end();) {
    const auto origin = origins_.find(it->first);
    const bool said_offline = origin != origins_.end() && origin->second.said_online == false;
    if (online.contains(it->first) || said_offline) {
      ++it;
      continue;
    }
    // Reached before this: a machine the table already took for out of
    // reach is not reported again.
    if (reached_locked(it->first, now)) dropped.insert(it->first);
    else if (origin != origins_.end() && !std::ranges::any_of(by_link_, [&](const auto& e) {
               return e.first != link && e.second.contains(it->first);
             }))
      origins_.erase(origin);
    it = words->second.erase(it);
  }
  if (words->second.empty()) by_link_.erase(words);
  return settle(dropped, now);
}

std::vector<OutOfReach> Reach::link_ended(const std::string& link) {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  changed_since_look_ = true;
  // What other links said of the machine itself is heard again, or soon no
  // longer counts.
  if (auto own = origins_.find(link); own != origins_.end()) own->second.link_ended = now;
  link_heard_.erase(link);
  for (auto& [machine, origin] : origins_) {
    if (origin.latest_way == link) origin.latest_way.reset();
    if (origin.stream_way == link) origin.stream_way.reset();
  }
  auto words = by_link_.find(link);
  if (words == by_link_.end()) return {};
  std::set<std::string> dropped;
  for (const auto& [machine, word] : words->second)
    if (reached_locked(machine, now)) dropped.insert(machine);
  std::set<std::string> all;
  for (const auto& [machine, word] : words->second) all.insert(machine);
  by_link_.erase(words);
  auto out = settle(dropped, now);
  // Machines that were no longer reached anyway are forgotten quietly.
  for (const auto& machine : all) {
    if (dropped.contains(machine)) continue;
    const bool spoken = std::ranges::any_of(by_link_, [&](const auto& entry) { return entry.second.contains(machine); });
    if (!spoken) origins_.erase(machine);
  }
  return out;
}

bool Reach::reaches(const std::string& machine) const {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  return reached_locked(machine, now);
}

std::vector<std::string> Reach::ways_to(const std::string& machine, const std::string& except) const {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  std::vector<std::string> answering;
  std::vector<std::string> silent;
  for (const auto& [link, words] : by_link_) {
    if (link == except) continue;
    auto w = words.find(machine);
    if (w == words.end() || !fresh(w->second, now)) continue;
    (answers_locked(link, now) ? answering : silent).push_back(link);
  }
  return answering.empty() ? silent : answering;
}

bool Reach::reaches_at(const SocketAddr& addr) const {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  for (const auto& [machine, origin] : origins_)
    if (origin.addr == addr && reached_locked(machine, now)) return true;
  return false;
}

std::optional<std::string> Reach::stream_way_to(const std::string& machine, const std::string& except) {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  auto origin = origins_.find(machine);
  if (origin == origins_.end()) return std::nullopt;
  Origin& o = origin->second;
  const auto word_of = [&](const std::string& link) -> const Word* {
    if (link == except) return nullptr;
    auto words = by_link_.find(link);
    if (words == by_link_.end()) return nullptr;
    auto w = words->second.find(machine);
    return w == words->second.end() || !fresh(w->second, now) ? nullptr : &w->second;
  };
  const auto open = [&](const std::optional<std::string>& link) {
    return link && word_of(*link) != nullptr && answers_locked(*link, now);
  };
  std::optional<std::string> way;
  if (open(o.stream_way)) {
    way = o.stream_way;
    // Data that went its way lately may still be on it: a stream is not
    // split over two ways while both answer.
    if (o.latest_way != o.stream_way && open(o.latest_way) && now - o.stream_used > bounds_.stream_gap)
      way = o.latest_way;
  } else if (open(o.latest_way)) {
    way = o.latest_way;
  } else {
    // Of the rest: one that answers, whose word counts, by the fewest
    // relays; the first by name of equals, so the way stays put.
    using Rank = std::tuple<bool, bool, unsigned>;
    std::optional<Rank> best;
    for (const auto& [link, words] : by_link_) {
      const Word* w = word_of(link);
      if (w == nullptr) continue;
      const Rank rank{!answers_locked(link, now), !counts(*w, o, now), w->relays};
      if (!best || rank < *best) {
        best = rank;
        way = link;
      }
    }
  }
  if (!way) return std::nullopt;
  o.stream_way = way;
  o.stream_used = now;
  return way;
}

bool Reach::leaves_way(const std::string& machine, const std::string& link) const {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  if (answers_locked(link, now)) return false;
  for (const auto& [other, words] : by_link_) {
    if (other == link || !answers_locked(other, now)) continue;
    if (auto w = words.find(machine); w != words.end() && fresh(w->second, now)) return true;
  }
  return false;
}

std::vector<std::string> Reach::fallen_silent() {
  const Instant now = clock_->now();
  std::lock_guard lock(mutex_);
  // Words stop counting only as they age, or when something changes them:
  // the machines reached at the last look are reached still.
  if (!changed_since_look_ && now < look_again_at_) return {};
  changed_since_look_ = false;
  look_again_at_ = Instant::max();
  std::set<std::string> reached;
  for (const auto& [machine, origin] : origins_) {
    // Reached until the last of the words that count for it stops counting.
    std::optional<Instant> until;
    for (const auto& [link, words] : by_link_)
      if (auto w = words.find(machine); w != words.end() && counts(w->second, origin, now))
        until = std::max(until.value_or(Instant::min()), stops_counting(w->second, origin));
    if (!until) continue;
    reached.insert(machine);
    look_again_at_ = std::min(look_again_at_, *until);
  }
  std::vector<std::string> out;
  std::ranges::set_difference(reached_at_last_look_, reached, std::back_inserter(out));
  reached_at_last_look_ = std::move(reached);
  return out;
}

std::size_t Reach::words_of(const std::string& link) const {
  std::lock_guard lock(mutex_);
  auto it = by_link_.find(link);
  return it == by_link_.end() ? 0 : it->second.size();
}

std::set<std::string> listed_online(const wire::ScreenLayout& layout) {
  std::set<std::string> out;
  for (const auto* list : {&layout.screens, &layout.deleted})
    for (const auto& screen : *list) {
      const auto* peer = std::get_if<wire::LayoutScreenId::Peer>(&screen.id.value);
      if (!screen.online || peer == nullptr) continue;
      out.insert(screen.device_id.value_or(peer->device_id));
    }
  return out;
}

void note_envelope(Reach& reach, const std::string& link, const std::string& local_device, const wire::Routed& env,
                   std::size_t max_origin) {
  const std::string& origin = env.origin_device_id;
  if (origin.empty() || origin == local_device || origin == link || origin.size() > max_origin) return;
  // Only the machine itself sends an envelope that no one relayed, and this
  // link is not it: a ttl that says less lies.
  const unsigned relays = std::max(1u, static_cast<unsigned>(wire::kRoutedTtl - std::min(env.ttl, wire::kRoutedTtl)));
  reach.heard(link, origin, env.origin_addr, env.origin_seq, relays);
}

std::vector<OutOfReach> note_delivered(Reach& reach, const std::string& device, const wire::Message& m) {
  if (const auto* state = std::get_if<wire::ScreenShareState>(&m)) {
    reach.said_online(device, state->online);
    return {};
  }
  // A linked peer's own layout is its word whichever link brought it first
  // (a copy relayed by another may overtake its own); another machine's
  // layout takes back nothing, as only links have words here.
  if (const auto* layout = std::get_if<wire::ScreenLayout>(&m)) return reach.listed(device, listed_online(*layout));
  return {};
}

}  // namespace pondrel::peer_link
