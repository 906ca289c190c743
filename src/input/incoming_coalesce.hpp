#pragma once
// Collapsing a burst of pointer moves from one peer into its newest move.
// A MouseMove carries an absolute position, so dropping the older ones loses
// nothing; the injection thread does it with what waits in its channel.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "wire/incoming.hpp"

namespace pondrel::input {

using wire::IncomingPeerMessage;

// The same sender: equal device ids when both have one, else equal addresses.
bool peer_matches(const IncomingPeerMessage& a, const IncomingPeerMessage& b);

// Writes the trace line for one move replaced by a newer one.
void coalesce_incoming_mouse_moves(const IncomingPeerMessage& dropped, const IncomingPeerMessage& kept,
                                   std::string_view source);

struct MergeStages {
  std::string_view pending;
  std::string_view channel;
};
inline constexpr MergeStages kInjectStages{"inject-pending", "inject-try_recv"};

// When `current` is a MouseMove: replaces it with the newest move of the
// same sender at the front of `pending`, then with what `try_next` yields
// without waiting. The first other item stays at the front of `pending`
// (or goes to its back when it came from the channel) and ends the merge.
// Returns the number of moves dropped.
std::size_t merge_incoming_moves(IncomingPeerMessage& current, std::deque<IncomingPeerMessage>& pending,
                                 const std::function<std::optional<IncomingPeerMessage>()>& try_next, bool trace,
                                 MergeStages stages);

}  // namespace pondrel::input
