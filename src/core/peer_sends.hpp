#pragma once
// What the core's main task sends to peers. Each send runs as a task of its
// own on the runtime with copies of its message, so a tick never waits on a
// peer's queue; nothing is reported back.
#include <optional>
#include <string>

#include "common/socket_addr.hpp"
#include "core/core_state.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::core {

// What the network tasks take from the machine: the runtime the main task
// runs on, and the LAN view's local address that envelopes carry.
void attach_net_runtime(CoreState& state, asio::any_io_executor executor);

void start_tcp_server_task(CoreState& state);

void spawn_broadcast_layout(CoreState& state);
void spawn_broadcast_share_state(CoreState& state);
void spawn_broadcast_input_devices(CoreState& state);
void spawn_broadcast_input_device_sharing(CoreState& state, const core_ipc::SetInputDeviceShared& change,
                                          std::uint64_t version, std::uint64_t source);
// 500 ms after start-up: this machine's ScreenInfo and InputDevices to everyone.
void spawn_startup_broadcasts(CoreState& state);
// A new peer: ScreenShareState, ScreenInfo and InputDevices after 100 ms,
// InputDevicesRequest after 150 ms.
void greet_peer(CoreState& state, const SocketAddr& addr);
void send_input_devices_to(CoreState& state, const SocketAddr& addr);

void spawn_manual_connect(CoreState& state, const core_ipc::ManualConnect& command);
// A changed share: every connection authenticated under the old one goes.
void spawn_clear_peer_table(CoreState& state);
void spawn_remote_screenshot_request(CoreState& state, const SocketAddr& target,
                                     const std::optional<std::string>& device, std::uint64_t request_id);

}  // namespace pondrel::core
