#pragma once
// The receiving half of clipboard sync: every clipboard message from a peer
// passes here, one at a time, on the clipboard worker with the engine state
// locked. Failures are logged and absorbed. Before each clipboard message,
// text transfers that never started or stalled, and images received without
// a paste that fell silent, are forgotten.
//
// `from` is the sending peer as the reply routes know it (its link's address
// and device id). File sends are kept per peer: a whole-batch request or a
// cancel touches only the sends of the peer that sent it, and each peer's
// requests take their turns in the file send pool. File sends also note
// which device got which files, and only a peer that got every file of a cut
// batch can have its sources deleted; a message whose sender named no device
// is still served, but no move of its deletes.
//
// When a peer's link ends, handle_peer_gone ends what the engine still does
// for it or holds of it: its file sends (the waiting ones at once), and what
// it was sending here or was asked for (gone_sources.hpp): its partial
// files go, and the readers waiting on it hear why at once. Requests that
// found no way to their peer fail the same way; the worker hands them in
// before each message and whenever the router wakes it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard_engine/gone_sources.hpp"
#include "clipboard_engine/peer_id.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

void handle_clipboard_message(ClipboardShared& shared, const wire::Message& message, ClipboardEngineState& state,
                              const PeerId& from = {});
// The same for a message the caller gives up: file chunks keep their bytes
// rather than a copy of them.
void handle_clipboard_message(ClipboardShared& shared, wire::Message&& message, ClipboardEngineState& state,
                              const PeerId& from = {});

// The peer's link ended, or no link reaches it any more (`loss`): nothing
// more of its traffic comes on it. `asked`: this machine's requests still
// routed, by transfer id, each with the peer it went to.
void handle_peer_gone(ClipboardShared& shared, ClipboardEngineState& state, const PeerId& peer,
                      const std::vector<std::pair<std::uint64_t, PeerId>>& asked = {},
                      PeerLoss loss = PeerLoss::LinkEnded);

// Where a message goes: the name of its handler, or nothing for a message
// the engine ignores.
std::optional<std::string_view> clipboard_handler_name(const wire::Message& message);

}  // namespace pondrel::clipboard_engine
