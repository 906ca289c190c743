#pragma once
// The places in start-up, tick and stop where parts of the core that are
// not built yet (discovery, firewall, clipboard engine, screenshots) plug
// in. Each does nothing now and claims nothing: no task is started and
// nothing is sent.
// Replace each with the real call as its part lands.
#include <vector>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/core_state.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::core::pending {

// --- tasks and threads of start-up, in their order ------------------------
inline void start_firewall_setup_thread(CoreState&) {}
inline void start_lan_discovery_thread(CoreState&) {}

// --- screenshots -----------------------------------------------------------
inline void start_local_screenshot(CoreState&, std::uint64_t /*request_id*/) {}

// --- clipboard volume --------------------------------------------------------
inline void unmount_webdav_clipboard_volume() {}

}  // namespace pondrel::core::pending
