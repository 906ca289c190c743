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

void fill_pending(PendingList& pending, const TryPull& pull) {
  while (pending.size() < kPendingLimit) {
    auto m = pull();
    if (!m) return;
    pending.push_back(std::move(*m));
  }
}

std::size_t pick_index(const PendingList& pending) {
  for (auto c : {wire::TrafficClass::RealtimeInput, wire::TrafficClass::Control, wire::TrafficClass::DeferredControl})
    if (auto i = wire::first_of_class(pending, c)) return *i;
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
  wire::Message current = std::move(pending[at]);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
  if (!is_pointer_move(current)) return current;

  auto replace = [&](wire::Message next, std::string_view source) {
    if (merges) merges->push_back({source, *motion_of(current), *motion_of(next)});
    current = std::move(next);
  };
  for (std::size_t i = 0; i < pending.size();) {
    if (moves_merge(current, pending[i])) {
      wire::Message next = std::move(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      replace(std::move(next), "pending");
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
