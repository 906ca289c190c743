#pragma once
// What the network tasks report, applied by the main task on its tick.
#include "core/core_state.hpp"
#include "peer_link/core_event.hpp"

namespace pondrel::core {

// Applies every event waiting in the core event channel, in arrival order,
// without waiting for more.
void handle_net_events(CoreState& state);
void handle_net_event(CoreState& state, const peer_link::CoreEvent& event);

}  // namespace pondrel::core
