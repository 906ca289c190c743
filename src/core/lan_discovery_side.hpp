#pragma once
// The core's hold on LAN discovery: starting its thread and waiting for it
// at stop.
#include <asio/awaitable.hpp>

#include "core/core_state.hpp"

namespace pondrel::core {

// Starts lan_discovery_thread with the network state, the running flag and
// the known peers. The test-only switch PONDREL_TEST_LAN_DISCOVERY=off keeps
// it from starting, so end-to-end tests of manual connects on one host see
// no core dial another on its own.
void start_lan_discovery_thread(CoreState& state);

// After the running flag went false: waits without blocking the runtime
// (its connects may still be finishing) until the thread has returned, then
// joins it.
asio::awaitable<void> join_lan_discovery_thread(CoreState& state);

}  // namespace pondrel::core
