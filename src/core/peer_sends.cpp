#include "core/peer_sends.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "common/log.hpp"
#include "core/peer_messages.hpp"
#include "net/net_tasks.hpp"
#include "screen_layout/convert.hpp"

namespace pondrel::core {

namespace {

using namespace std::chrono_literals;
const log::Logger kLog("pondrel::core");

net::ScreenInfo local_screen_info(const CoreState& s) {
  return net::ScreenInfo{s.desktop_size.width, s.desktop_size.height, 0, 0, 1000};
}

}  // namespace

void attach_net_executor(CoreState& s, asio::any_io_executor executor) {
  if (s.net) s.net->executor = std::move(executor);
}

void start_tcp_server_task(CoreState& s) {
  if (s.net) net::start_tcp_server_task(s.net);
}

void spawn_broadcast_layout(CoreState& s) {
  if (!s.net) return;
  auto m = screen_layout::build_layout_message(s.layout);
  net::spawn_broadcast(s.net, net::ScreenLayout{m.layout_version, m.layout_source_id, std::move(m.screens),
                                                std::move(m.deleted), std::move(m.recent)});
}

void spawn_broadcast_share_state(CoreState& s) {
  if (s.net) net::spawn_broadcast(s.net, share_state_message(s.layout));
}

void spawn_broadcast_input_devices(CoreState& s) {
  if (s.net) net::spawn_broadcast(s.net, input_devices_message(s.local_devices));
}

void spawn_broadcast_input_device_sharing(CoreState& s, const core_ipc::SetInputDeviceShared& c,
                                          std::uint64_t version, std::uint64_t source) {
  if (s.net) net::spawn_broadcast(s.net, net::InputDeviceSharing{c.owner, c.input, c.shared, version, source});
}

void spawn_startup_broadcasts(CoreState& s) {
  if (!s.net) return;
  net::spawn_broadcast(s.net, local_screen_info(s), 500ms);
  net::spawn_broadcast(s.net, input_devices_message(s.local_devices), 500ms);
}

void greet_peer(CoreState& s, const SocketAddr& addr) {
  if (!s.net) return;
  net::spawn_deliver(s.net, addr, share_state_message(s.layout), 100ms);
  net::spawn_deliver(s.net, addr, local_screen_info(s), 100ms);
  net::spawn_deliver(s.net, addr, input_devices_message(s.local_devices), 100ms);
  net::spawn_deliver(s.net, addr, net::InputDevicesRequest{}, 150ms);
}

void send_input_devices_to(CoreState& s, const SocketAddr& addr) {
  if (s.net) net::spawn_deliver(s.net, addr, input_devices_message(s.local_devices));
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
        if (credential && !credential->share_name.empty())
          r = co_await net::auto_connect_candidate(net, credential->share_name,
                                                   credential->password.empty() ? std::nullopt
                                                                                : std::optional(credential->password),
                                                   addr);
        else
          r = co_await net::connect_to_address(net, addr, net::kUserConnectLimit, true);
        if (!r) kLog.warn("[core:ipc] manual connect {} failed: {}", addr.to_string(), r.error().text);
      },
      asio::detached);
}

void spawn_clear_peer_table(CoreState& s) {
  if (s.net) s.net->peer_table.clear();
}

void spawn_remote_screenshot_request(CoreState& s, const SocketAddr& target,
                                     const std::optional<std::string>& device, std::uint64_t request_id) {
  if (s.net) net::spawn_route(s.net, target, net::ScreenshotRequest{request_id}, device);
}

}  // namespace pondrel::core
