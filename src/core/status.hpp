#pragma once
// The status file the GUI polls: what the core is doing, rewritten when it
// changes (at most every 250 ms) and otherwise once a second, and the GUI's
// sign that the core is alive.
#include <cstdint>

#include "common/record.hpp"
#include "core/core_state.hpp"
#include "core_ipc/core_status.hpp"

namespace pondrel::core {

// The record for this moment, with the given sequence number.
core_ipc::CoreStatus build_core_status(const CoreState& state, std::uint64_t sequence);

// When the status timer is 250 ms old or older and the record differs from
// the one last written (the sequence and the time aside), or the last write
// is a second old: restarts it, advances the sequence and replaces the file.
// A failure is logged and never returned.
void write_core_status(CoreState& state);

}  // namespace pondrel::core
