#pragma once
// The texts of what a peer's message tells the core, brought within the
// bounds of wire/text_limits.hpp before the event is queued for the core:
// labels and device names cut, screens and devices whose ids are too long
// left out. Everything the core keeps of a peer (its layout, its machine
// table, the status file) is made from these events.
#include "peer_link/peer_events.hpp"

namespace pondrel::peer_link {

void bound_peer_texts(PeerEvent& event);

}  // namespace pondrel::peer_link
