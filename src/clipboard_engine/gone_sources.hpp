#pragma once
// Transfers whose source this machine can no longer reach end at once,
// with a clear reason, instead of after their readers' time-outs and
// retries sent into the void.
//
// - When a peer's link ends, what it was sending here (file streams, paused
//   ones too, and large texts) and what this machine asked of it and still
//   waits for (text and image requests, files a reader asked for under its
//   own target) fail. With another way to that peer left, the failure is
//   the link's (StreamFailure::LinkEnded): a reader that asks again goes
//   that way, and a text or an image the engine fetches itself is retried.
//   With none, it is final (StreamFailure::Unreachable), and nothing asks
//   again. So are the transfers with any other peer that the link was the
//   only way to (one behind the peer that went).
// - A request that the outbound router found no way for (no route, or no
//   linked peer to take it) fails as unreachable; the router leaves it in
//   UndeliveredRequests and wakes the worker, which takes it from there.
// - A peer that is not linked here and that no link reaches any more (its
//   envelopes stopped coming) fails the same way, when the worker looks
//   while idle, whatever link it was reached by.
//
// Runs on the clipboard worker with the engine state locked.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "clipboard_engine/peer_id.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

// Requests of this machine's still routed, by transfer id, and the peer
// each went to.
using AskedOf = std::vector<std::pair<std::uint64_t, PeerId>>;

// How a peer was lost: its link here ended (it may still be reached
// another way), or the network said no link reaches it any more. The
// network's word holds even if one of the peer's envelopes that was still
// on its way has come in since and made it look reached again.
enum class PeerLoss { LinkEnded, OutOfReach };

// What the peer was sending here and what this machine asked of it (of
// `asked`), and the same of every other peer that the link was the way to;
// how many ended.
std::size_t end_transfers_of_gone_peer(ClipboardShared& shared, ClipboardEngineState& state, const PeerId& peer,
                                       const AskedOf& asked, PeerLoss loss = PeerLoss::LinkEnded);

// What every peer out of reach now (`reachable` says no) was sending here
// and what this machine asked of it; how many ended.
std::size_t end_transfers_out_of_reach(ClipboardShared& shared, ClipboardEngineState& state, const AskedOf& asked);

// The waiter of one request that found no way to its peer fails at once.
void fail_undelivered_request(ClipboardShared& shared, ClipboardEngineState& state, const wire::Message& request);

// Every undelivered request the router left, taken and failed.
void fail_undelivered_requests(ClipboardShared& shared, ClipboardEngineState& state);

}  // namespace pondrel::clipboard_engine
