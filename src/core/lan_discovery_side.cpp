#include "core/lan_discovery_side.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/switches.hpp"

namespace pondrel::core {

void start_lan_discovery_thread(CoreState& s) {
  if (!s.net || !switches::env_switch("PONDREL_TEST_LAN_DISCOVERY", true)) return;
  discovery::LanDiscoveryInputs in;
  in.net = s.net;
  in.core_running = s.core_running;
  in.known_peers = s.known_peers;
  in.clock = s.clock;
  s.lan_discovery = discovery::LanDiscoveryThread::start(std::move(in));
}

asio::awaitable<void> join_lan_discovery_thread(CoreState& s) {
  if (!s.lan_discovery) co_return;
  asio::steady_timer t(co_await asio::this_coro::executor);
  while (!s.lan_discovery->finished()) {
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(asio::use_awaitable);
  }
  s.lan_discovery->join();
  s.lan_discovery.reset();
}

}  // namespace pondrel::core
