#pragma once
// The core's stop: sharing work wound down in a fixed order, the status
// file removed so the GUI sees the core gone.
#include "core/core_state.hpp"

namespace pondrel::core {

void stop_core(CoreState& state);

}  // namespace pondrel::core
