#include "core/peer_sends.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "common/log.hpp"
#include "core/peer_messages.hpp"
#include "mac/lan/lan_view.hpp"
#include "peer_link/net_tasks.hpp"
#include "screen_layout/convert.hpp"

namespace pondrel::core {

namespace {

using namespace std::chrono_literals;
const log::Logger kPeerSendsLog("pondrel::core");

wire::ScreenInfo local_screen_info(const CoreState& s) {
  return wire::ScreenInfo{s.desktop_size.width, s.desktop_size.height, 0, 0, 1000};
}

}  // namespace

void attach_net_runtime(CoreState& s, asio::any_io_executor executor) {
  if (!s.net) return;
  s.net->executor = std::move(executor);
  s.net->probe_local_address = mac::lan::probe_local_address;
  s.net->remembered_address = [known = s.known_peers](const SocketAddr& addr) {
    for (const auto& peer : known->snapshot())
      if (peer.addr.is_v6 == addr.is_v6 && peer.addr.ip == addr.ip) return true;
    return false;
  };
}

void start_tcp_server_task(CoreState& s) {
  if (s.net) peer_link::start_tcp_server_task(s.net);
}

void spawn_broadcast_layout(CoreState& s) {
  if (!s.net) return;
  auto m = screen_layout::build_layout_message(s.layout);
  peer_link::spawn_broadcast(s.net, wire::ScreenLayout{m.layout_version, m.layout_source_id, std::move(m.screens),
                                                std::move(m.deleted), std::move(m.recent)});
}

void spawn_broadcast_share_state(CoreState& s) {
  if (s.net) peer_link::spawn_broadcast(s.net, share_state_message(s.layout));
}

void spawn_broadcast_input_devices(CoreState& s) {
  if (s.net) peer_link::spawn_broadcast(s.net, input_devices_message(s.local_devices));
}

void spawn_broadcast_input_device_sharing(CoreState& s, const core_ipc::SetInputDeviceShared& c,
                                          std::uint64_t version, std::uint64_t source) {
  if (s.net) peer_link::spawn_broadcast(s.net, wire::InputDeviceSharing{c.owner, c.input, c.shared, version, source});
}

void spawn_startup_broadcasts(CoreState& s) {
  if (!s.net) return;
  peer_link::spawn_broadcast(s.net, local_screen_info(s), 500ms);
  peer_link::spawn_broadcast(s.net, input_devices_message(s.local_devices), 500ms);
}

void greet_peer(CoreState& s, const SocketAddr& addr) {
  if (!s.net) return;
  peer_link::spawn_deliver(s.net, addr, share_state_message(s.layout), 100ms);
  peer_link::spawn_deliver(s.net, addr, local_screen_info(s), 100ms);
  peer_link::spawn_deliver(s.net, addr, input_devices_message(s.local_devices), 100ms);
  peer_link::spawn_deliver(s.net, addr, wire::InputDevicesRequest{}, 150ms);
}

void send_input_devices_to(CoreState& s, const SocketAddr& addr) {
  if (s.net) peer_link::spawn_deliver(s.net, addr, input_devices_message(s.local_devices));
}

void spawn_manual_connect(CoreState& s, const core_ipc::ManualConnect& c) {
  if (!s.net || !s.net->executor) return;
  auto net = s.net;
  auto addr = c.addr;
  std::optional<config::PeerCredential> credential = c.credential;
  asio::co_spawn(
      net->executor,
      [net, addr, credential]() -> asio::awaitable<void> {
        Result<void> r;
        if (credential && !credential->share_name.empty()) {
          // Named first, never a conditional expression inside the co_await:
          // g++ 12 destroys such a temporary twice (a double free).
          std::optional<std::string> password;
          if (!credential->password.empty()) password = credential->password;
          r = co_await peer_link::auto_connect_candidate(net, credential->share_name, std::move(password), addr,
                                                         true);
        } else {
          r = co_await peer_link::connect_to_address(net, addr, peer_link::kUserConnectLimit, true);
        }
        if (!r) kPeerSendsLog.warn("[core:ipc] manual connect {} failed: {}", addr.to_string(), r.error().text);
      },
      asio::detached);
}

void spawn_clear_peer_table(CoreState& s) {
  if (s.net) s.net->peer_table.clear();
}

void spawn_remote_screenshot_request(CoreState& s, const SocketAddr& target,
                                     const std::optional<std::string>& device, std::uint64_t request_id) {
  if (s.net) peer_link::spawn_route(s.net, target, wire::ScreenshotRequest{request_id}, device);
}

}  // namespace pondrel::core
