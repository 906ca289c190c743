#pragma once
// A screen's sharing state (online, enabled) and its stamp: the twin of the
// geometry stamp, so peers can tell which switch of a screen is newer.
#include <cstdint>

#include "common/clock.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// A non-zero source replaces the enabled source; the enabled version moves
// to now, or one above itself when the clock lags.
void stamp_node_share_state(ScreenNode& node, std::uint64_t source,
                            const Clock& clock = system_clock());

// Set the flag of the screen with that id, stamping its sharing state with
// the local stamp source. False when there is no such screen or the flag
// already had the value.
bool set_node_online(ScreenLayout& layout, const ScreenNodeId& id, bool online,
                     const Clock& clock = system_clock());
bool set_node_enabled(ScreenLayout& layout, const ScreenNodeId& id, bool enabled,
                      const Clock& clock = system_clock());

}  // namespace pondrel::screen_layout
