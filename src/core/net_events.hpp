#pragma once
// What the network tasks report, applied by the main task on its tick.
#include <chrono>
#include <cstddef>

#include "core/core_state.hpp"
#include "peer_link/core_event.hpp"

namespace pondrel::core {

// The most events one tick applies (a full queue's worth), and about the
// longest it spends on them: what is left waits in the channel for the next
// tick, and the links that bring more wait for room there meanwhile (they
// refill it while the tick takes from it). So however fast peers send, a
// tick ends in time and the status file is written on schedule.
inline constexpr std::size_t kMaxEventsPerTick = peer_link::kCoreEventCapacity;
inline constexpr std::chrono::milliseconds kEventsTimeBudget{50};

// Applies the events waiting in the core event channel, in arrival order,
// without waiting for more and within the bounds above; then, once for all
// of them and of the passes since the last tick, what follows a change: the
// layout published, saved and broadcast, changed device switches saved and
// broadcast, the device list sent to each peer that asked. The screens of
// machines whose envelopes stopped coming go offline.
void handle_net_events(CoreState& state);

// While peers keep the queue busy, the main loop takes events between ticks
// too, in passes this far apart and each within this budget (so at most
// half a thread's time goes to them): a flood's backlog drains at the
// speed events are applied, not at a tick's share every 100 ms. What
// follows them waits for the next tick. A pass applies events as the tick
// does; it tells whether there were any, and so whether another pass
// follows.
inline constexpr std::chrono::milliseconds kEventPassPeriod{10};
inline constexpr std::chrono::milliseconds kEventPassBudget{5};
bool apply_net_events_between_ticks(CoreState& state);
// One event and its follow-up.
void handle_net_event(CoreState& state, const peer_link::CoreEvent& event);

}  // namespace pondrel::core
