#include "net/writer_pick.hpp"

#include "net/traffic_class.hpp"

namespace pondrel::net {

namespace {

std::optional<MouseMove> motion_of(const Message& m) {
  if (auto* mv = std::get_if<MouseMove>(&m)) return *mv;
  if (std::holds_alternative<Routed>(m))
    if (auto inner = decode_routed_payload(m))
      if (auto* mv = std::get_if<MouseMove>(&*inner)) return *mv;
  return std::nullopt;
}

}  // namespace

void fill_pending(PendingList& pending, const TryPull& pull) {
  while (pending.size() < kPendingLimit) {
    auto m = pull();
    if (!m) return;
    pending.push_back(std::move(*m));
  }
}

std::size_t pick_index(const PendingList& pending) {
  for (auto c : {TrafficClass::RealtimeInput, TrafficClass::Control, TrafficClass::DeferredControl})
    if (auto i = first_of_class(pending, c)) return *i;
  return 0;
}

bool is_pointer_move(const Message& m) { return motion_of(m).has_value(); }

bool moves_merge(const Message& a, const Message& b) {
  const auto* ra = std::get_if<Routed>(&a);
  const auto* rb = std::get_if<Routed>(&b);
  if (!ra && !rb) return std::holds_alternative<MouseMove>(a) && std::holds_alternative<MouseMove>(b);
  if (!ra || !rb) return false;
  return ra->origin_device_id == rb->origin_device_id && ra->target_device_id == rb->target_device_id &&
         is_pointer_move(a) && is_pointer_move(b);
}

Message take_next(PendingList& pending, const TryPull& pull, std::vector<MergeRecord>* merges) {
  const std::size_t at = pick_index(pending);
  Message current = std::move(pending[at]);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
  if (!is_pointer_move(current)) return current;

  auto replace = [&](Message next, std::string_view source) {
    if (merges) merges->push_back({source, *motion_of(current), *motion_of(next)});
    current = std::move(next);
  };
  for (std::size_t i = 0; i < pending.size();) {
    if (moves_merge(current, pending[i])) {
      Message next = std::move(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      replace(std::move(next), "pending");
      continue;
    }
    if (is_realtime_input(pending[i])) return current;
    ++i;
  }
  for (std::size_t pulls = 0; pulls < kMergePullLimit; ++pulls) {
    auto m = pull();
    if (!m) break;
    if (moves_merge(current, *m)) {
      replace(std::move(*m), "try_recv");
      continue;
    }
    const bool stop = is_realtime_input(*m);
    pending.push_back(std::move(*m));
    if (stop) break;
  }
  return current;
}

}  // namespace pondrel::net
