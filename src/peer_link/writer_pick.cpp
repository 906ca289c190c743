#include "peer_link/writer_pick.hpp"

#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

std::optional<wire::MouseMove> motion_of(const wire::Message& m) {
  if (auto* mv = std::get_if<wire::MouseMove>(&m)) return *mv;
  if (std::holds_alternative<wire::Routed>(m))
    if (auto inner = wire::decode_routed_payload(m))
      if (auto* mv = std::get_if<wire::MouseMove>(&*inner)) return *mv;
  return std::nullopt;
}

}  // namespace

void PendingList::push_back(wire::Message m) {
  const wire::TrafficClass cls = wire::classify_message(m);
  ++counts_[static_cast<std::size_t>(cls)];
  entries_.push_back({std::move(m), cls});
}

std::optional<std::size_t> PendingList::first_of(wire::TrafficClass c) const {
  if (counts_[static_cast<std::size_t>(c)] == 0) return std::nullopt;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].cls == c) return i;
  return std::nullopt;
}

wire::Message PendingList::take(std::size_t i) {
  auto it = entries_.begin() + static_cast<std::ptrdiff_t>(i);
  wire::Message m = std::move(it->message);
  --counts_[static_cast<std::size_t>(it->cls)];
  entries_.erase(it);
  return m;
}

void fill_pending(PendingList& pending, const TryPull& pull) {
  while (pending.size() < kPendingLimit) {
    auto m = pull();
    if (!m) return;
    pending.push_back(std::move(*m));
  }
}

std::size_t pick_index(const PendingList& pending) {
  for (auto c : {wire::TrafficClass::RealtimeInput, wire::TrafficClass::Control, wire::TrafficClass::DeferredControl})
    if (auto i = pending.first_of(c)) return *i;
  return 0;
}

bool is_pointer_move(const wire::Message& m) { return motion_of(m).has_value(); }

bool moves_merge(const wire::Message& a, const wire::Message& b) {
  const auto* ra = std::get_if<wire::Routed>(&a);
  const auto* rb = std::get_if<wire::Routed>(&b);
  if (!ra && !rb) return std::holds_alternative<wire::MouseMove>(a) && std::holds_alternative<wire::MouseMove>(b);
  if (!ra || !rb) return false;
  return ra->origin_device_id == rb->origin_device_id && ra->target_device_id == rb->target_device_id &&
         is_pointer_move(a) && is_pointer_move(b);
}

wire::Message take_next(PendingList& pending, const TryPull& pull, std::vector<MergeRecord>* merges) {
  const std::size_t at = pick_index(pending);
  wire::Message current = pending.take(at);
  if (!is_pointer_move(current)) return current;

  auto replace = [&](wire::Message next, std::string_view source) {
    if (merges) merges->push_back({source, *motion_of(current), *motion_of(next)});
    current = std::move(next);
  };
  for (std::size_t i = 0; i < pending.size();) {
    if (moves_merge(current, pending[i])) {
      replace(pending.take(i), "pending");
      continue;
    }
    if (wire::is_realtime_input(pending[i])) return current;
    ++i;
  }
  for (std::size_t pulls = 0; pulls < kMergePullLimit; ++pulls) {
    auto m = pull();
    if (!m) break;
    if (moves_merge(current, *m)) {
      replace(std::move(*m), "try_recv");
      continue;
    }
    const bool stop = wire::is_realtime_input(*m);
    pending.push_back(std::move(*m));
    if (stop) break;
  }
  return current;
}

}  // namespace pondrel::peer_link
