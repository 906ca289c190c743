#pragma once
// The places in start-up, tick and stop where parts of the core that are
// not built yet (peer link, discovery, firewall, outbound input routing and
// injection, clipboard engine, screenshots) plug in. Each does nothing now
// and claims nothing: no task is started and nothing is sent.
// Replace each with the real call as its part lands.
#include <vector>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/core_state.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::core::pending {

// --- tasks and threads of start-up, in their order ------------------------
inline void start_tcp_server_task(CoreState&) {}
inline void start_firewall_setup_thread(CoreState&) {}
inline void start_lan_discovery_thread(CoreState&) {}
inline void start_input_route_thread(CoreState&) {}
inline void start_clipboard_outbound_router_task(CoreState&) {}
inline void start_input_inject_thread(CoreState&) {}
inline void start_incoming_dispatch_task(CoreState&) {}
inline void spawn_startup_broadcasts(CoreState&) {}  // ScreenInfo, InputDevices after 500 ms

// --- input injection -------------------------------------------------------
inline void release_cursor_to_local_at_stop(CoreState&) {}  // handle_release_cursor

// --- peers -----------------------------------------------------------------
inline void spawn_broadcast_share_state(CoreState&) {}
inline void spawn_broadcast_layout(CoreState&) {}
inline void spawn_broadcast_input_devices(CoreState&) {}
inline void broadcast_input_devices_and_wait(CoreState&) {}
inline void spawn_broadcast_input_device_sharing(CoreState&, const core_ipc::SetInputDeviceShared&,
                                                 std::uint64_t /*version*/, std::uint64_t /*source*/) {}
inline void spawn_clear_peer_table(CoreState&) {}
inline void spawn_manual_connect(CoreState&, const core_ipc::ManualConnect&) {}
inline void spawn_remote_screenshot_request(CoreState&, const SocketAddr&, const std::optional<std::string>&,
                                            std::uint64_t /*request_id*/) {}
inline void start_local_screenshot(CoreState&, std::uint64_t /*request_id*/) {}

// --- clipboard volume --------------------------------------------------------
inline void unmount_webdav_clipboard_volume() {}

}  // namespace pondrel::core::pending
