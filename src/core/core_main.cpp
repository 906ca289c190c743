#include "core/core_main.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <system_error>

#include "clipboard_traffic/clipboard_side.hpp"
#include "common/log.hpp"
#include "core/input_side.hpp"
#include "core/lan_discovery_side.hpp"
#include "core/net_events.hpp"
#include "core/peer_sends.hpp"
#include "core/start_up.hpp"
#include "core/stop.hpp"
#include "core/tick.hpp"
#include "core/tick_offload.hpp"
#include "core_ipc/ipc_files.hpp"
#include "mac/firewall/firewall.hpp"

namespace pondrel::core {

namespace {

const log::Logger kCoreMainLog("pondrel::core");

// The firewall thread sees the core only through the running flag and the
// listen port, both shared atomics.
void start_firewall_setup_thread(const CoreState& s) {
  mac::firewall::spawn_firewall_setup_thread(
      mac::firewall::firewall_setup([running = s.core_running] { return running->load(); },
                                    [net = s.net] { return net->listen_port.load(); }, s.config.language));
}

// The tasks and threads of the core, in the order they must start: the
// listener before discovery announces its port, capture before the threads
// that carry what it captures, the clipboard (its own order is
// clipboard_traffic's) before the lane that feeds it. Until the injection
// thread and the lane start, what the dispatch hands them waits in their
// channels.
void start_core_tasks(CoreState& s) {
  start_tcp_server_task(s);
  start_firewall_setup_thread(s);
  start_lan_discovery_thread(s);
  start_input_permission_probe_thread(s);
  s.desktop_size = local_desktop_size();
  create_capture_context(s);
  start_event_tap_capture(s);
  start_input_route_thread(s);
  s.task_ends.clipboard_inbound_sender =
      clipboard_traffic::start_clipboard({s.paths.clipboard_cache, s.clipboard_side, s.core_running, s.net});
  start_input_inject_thread(s);
  start_clipboard_lane_task(s);
  spawn_startup_broadcasts(s);
}

// Ticks every 100 ms until a tick asks to stop or SIGINT comes; while peers
// keep the event queue busy, passes over it between the ticks. The signal
// wait stays pending for the whole loop and only raises a flag that the next
// tick sees: racing it against the tick timer and cancelling the loser could
// lose a signal that arrived just as the timer fired.
asio::awaitable<void> main_loop(CoreState& state, asio::signal_set& interrupt) {
  using steady = std::chrono::steady_clock;
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  interrupt.async_wait([interrupted](const asio::error_code& ec, int) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) kCoreMainLog.warn("[core] ctrl-c signal handler failed: {}", ec.message());
    interrupted->store(true);
  });
  asio::steady_timer tick(co_await asio::this_coro::executor);
  auto next_tick = steady::now();  // the first tick completes at once
  std::optional<steady::time_point> next_pass;
  for (;;) {
    tick.expires_at(next_pass ? std::min(*next_pass, next_tick) : next_tick);
    co_await tick.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (interrupted->load()) break;
    const auto now = steady::now();
    if (now < next_tick) {
      next_pass.reset();
      if (apply_net_events_between_ticks(state)) next_pass = now + kEventPassPeriod;
      continue;
    }
    next_tick += kTickPeriod;
    // A tick that ran long is not made up for in a burst.
    if (next_tick < now) next_tick = now;
    if (run_tick(state) == LoopControl::Stop) break;
    next_pass.reset();
    if (state.events_busy) next_pass = steady::now() + kEventPassPeriod;
  }
  interrupt.cancel();
}

// Start-up up to "runtime started"; the state lives on the heap so the
// main task's frame stays small.
Result<std::unique_ptr<CoreState>> start_core(asio::any_io_executor executor) {
  auto built = build_core_state(start_inputs_from_machine(), system_clock());
  if (!built) return unexpected(built.error());
  auto state = std::make_unique<CoreState>(std::move(*built));
  attach_net_runtime(*state, std::move(executor));
  state->offload = std::make_unique<TickOffload>(
      local_device_lister(*state),
      [path = state->paths.status_file](const core_ipc::CoreStatus& st) {
        return core_ipc::write_core_status_file(path, st);
      });
  start_core_tasks(*state);
  kCoreMainLog.info("[core] runtime started");
  state->timers.reset(state->now());
  return state;
}

// The network tasks end on the stop signal; waiting for them here ends
// every connection cleanly and lets none of them outlive the runtime that
// runs it. Bounded, so a stuck peer can't hold the stop.
asio::awaitable<void> network_wind_down(CoreState& s) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto waited = std::chrono::steady_clock::now() - start;
    const bool net_done = !s.net || s.net.use_count() == 1;
    if ((net_done && waited >= std::chrono::milliseconds(150)) || waited >= std::chrono::seconds(1)) co_return;
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<Result<void>> core_main() {
  auto executor = co_await asio::this_coro::executor;
  // Listening for SIGINT before anything is announced: whoever waits for
  // "runtime started" may interrupt at once.
  asio::signal_set interrupt(executor);
  std::error_code add_ec;
  interrupt.add(SIGINT, add_ec);

  auto started = start_core(executor);
  if (!started) co_return unexpected(started.error());
  CoreState& state = **started;
  if (add_ec)
    kCoreMainLog.warn("[core] ctrl-c signal handler failed: {}", add_ec.message());
  else
    co_await main_loop(state, interrupt);
  stop_core(state);
  co_await join_lan_discovery_thread(state);
  co_await network_wind_down(state);
  co_return Result<void>{};
}

}  // namespace pondrel::core
