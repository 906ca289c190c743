#pragma once
// Start-up's and stop's part of carrying input: the outbound route thread
// on capture_route_channel, the injection thread on inject_channel, the
// incoming dispatch task between the peer connections and both consumers,
// and the pointer handed home at stop.
#include <memory>

#include "core/core_state.hpp"
#include "input/route_thread.hpp"

namespace pondrel::core {

// Where routed input goes: the peer link's routing and queues, each call
// waiting on the runtime until the message is queued or dropped.
input::RouteDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net);

void start_input_route_thread(CoreState& state);
void start_input_inject_thread(CoreState& state);
void start_incoming_dispatch_task(CoreState& state);
void release_cursor_to_local_at_stop(CoreState& state);

}  // namespace pondrel::core
