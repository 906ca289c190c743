#include "input/incoming_coalesce.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "input/input_sender.hpp"

namespace pondrel::input {

namespace {

const log::Logger kIncomingCoalesceLog("pondrel::runtime_common");

bool is_move(const IncomingPeerMessage& m) {
  return m.note == wire::SenderNote::None && std::holds_alternative<wire::MouseMove>(m.message);
}

bool mergeable(const IncomingPeerMessage& current, const IncomingPeerMessage& next) {
  return is_move(next) && peer_matches(current, next);
}

void replace(IncomingPeerMessage& current, IncomingPeerMessage next, bool trace, std::string_view source) {
  if (trace) coalesce_incoming_mouse_moves(current, next, source);
  current = std::move(next);
}

}  // namespace

bool peer_matches(const IncomingPeerMessage& a, const IncomingPeerMessage& b) {
  return same_sender(sender_of(a), sender_of(b));
}

void coalesce_incoming_mouse_moves(const IncomingPeerMessage& dropped, const IncomingPeerMessage& kept,
                                   std::string_view source) {
  if (!kIncomingCoalesceLog.enabled(log::Level::Info)) return;
  const auto& d = std::get<wire::MouseMove>(dropped.message);
  const auto& k = std::get<wire::MouseMove>(kept.message);
  kIncomingCoalesceLog.info(
      "[input:incoming:coalesce] addr={} device={} source={} dropped_frame={} dropped=MouseMove({}, {}) "
      "kept_frame={} kept=MouseMove({}, {})",
      kept.addr.to_string(), value_or_dash(kept.device_id), source,
      value_or_dash(dropped.frame_counter), d.dx, d.dy, value_or_dash(kept.frame_counter), k.dx, k.dy);
}

std::size_t merge_incoming_moves(IncomingPeerMessage& current, std::deque<IncomingPeerMessage>& pending,
                                 const std::function<std::optional<IncomingPeerMessage>()>& try_next, bool trace,
                                 MergeStages stages) {
  if (!is_move(current)) return 0;
  std::size_t dropped = 0;
  while (!pending.empty() && mergeable(current, pending.front())) {
    replace(current, std::move(pending.front()), trace, stages.pending);
    pending.pop_front();
    ++dropped;
  }
  if (!pending.empty()) return dropped;  // an older item waits: the channel's moves are not next
  while (auto next = try_next()) {
    if (!mergeable(current, *next)) {
      pending.push_back(std::move(*next));
      break;
    }
    replace(current, std::move(*next), trace, stages.channel);
    ++dropped;
  }
  return dropped;
}

}  // namespace pondrel::input
