#pragma once
// One 100 ms tick of the core's main loop: command files, GUI session
// expiry, network events, HID re-listing, sharing-state refresh, capture
// retry and the status file, in that order.
#include "core/core_state.hpp"
#include "core/gui_commands.hpp"

namespace pondrel::core {

LoopControl run_tick(CoreState& state);

// The GUI session ends when its last heartbeat is 4 s old or older: the
// local screen goes offline and local sharing off, relaying goes on.
void expire_gui_session(CoreState& state);

}  // namespace pondrel::core
