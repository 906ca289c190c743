#pragma once
// The GUI's command files: read and deleted each tick, then applied in order
// on the main task.
#include "core/core_state.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::core {

enum class LoopControl { Continue, Stop };

// One pass over the command folder. Stop when a Shutdown was applied; the
// commands after it are dropped (their files are gone already).
LoopControl handle_gui_commands(CoreState& state);

LoopControl apply_core_command(CoreState& state, const core_ipc::CoreCommand& command);

}  // namespace pondrel::core
