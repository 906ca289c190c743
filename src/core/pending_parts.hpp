#pragma once
// The places in start-up, tick and stop where parts of the core that are
// not built yet (the clipboard volume) plug in. Each does nothing
// now and claims nothing: no task is started and nothing is sent.
// Replace each with the real call as its part lands.
#include <vector>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/core_state.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::core::pending {

// --- clipboard volume --------------------------------------------------------
inline void unmount_webdav_clipboard_volume() {}

}  // namespace pondrel::core::pending
