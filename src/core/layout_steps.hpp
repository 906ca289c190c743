#pragma once
// The steps that follow a change of the core's layout.
#include "common/error.hpp"
#include "core/core_state.hpp"

namespace pondrel::core {

// Makes the layout visible to other threads: the input route state and the
// status copy.
void publish_layout(CoreState& state);

Result<void> save_layout(const CoreState& state);

// The remembered peers, read afresh and matched against the screens.
void refresh_known_peers(CoreState& state);

}  // namespace pondrel::core
