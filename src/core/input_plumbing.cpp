#include "core/input_plumbing.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "common/switches.hpp"
#include "core_input/incoming_dispatch.hpp"
#include "core_input/input_threads.hpp"
#include "input/input_focus.hpp"
#include "mac/input/simulate.hpp"
#include "peer_link/net_tasks.hpp"

namespace pondrel::core {

namespace {

// Runs one routing step on the runtime and waits for it. A runtime that
// is gone (the process is ending) abandons the step instead of throwing
// out of the route thread.
void run_on(const asio::any_io_executor& executor, asio::awaitable<void> step) {
  try {
    asio::co_spawn(executor, std::move(step), asio::use_future).get();
  } catch (const std::exception&) {
  }
}

}  // namespace

input::RouteDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net) {
  if (!net || !net->executor) return {};
  input::RouteDelivery d;
  d.route = [net](const SocketAddr& addr, const std::optional<std::string>& device, const wire::Message& m) {
    auto ctx = peer_link::route_context(*net);
    run_on(net->executor, peer_link::route_message(ctx, addr, m, device));
  };
  d.peer_addresses = [net] { return net->peer_table.addresses(); };
  d.enqueue = [net](const SocketAddr& addr, const wire::Message& m) {
    auto ctx = peer_link::route_context(*net);
    run_on(net->executor, peer_link::enqueue_outbound(ctx, addr, m));
  };
  d.broadcast = [net](const wire::Message& m) {
    auto ctx = peer_link::route_context(*net);
    run_on(net->executor, peer_link::broadcast_message(ctx, m));
  };
  return d;
}

void start_input_route_thread(CoreState& s) {
  core_input::start_input_route_thread(std::move(s.task_ends.capture_route), peer_link_delivery(s.net),
                                       s.core_running, switches::input_trace_enabled());
}

void start_input_inject_thread(CoreState& s) {
  std::shared_ptr<input::EchoCells> echo =
      s.capture ? s.capture->echo : std::make_shared<input::EchoCells>(*s.clock);
  auto state = std::make_shared<mac::input::InjectionState>(std::move(echo), *s.clock);
  core_input::start_input_inject_thread(std::move(s.task_ends.inject), std::move(state),
                                        s.capture ? s.capture->route_state : nullptr, s.core_running,
                                        switches::input_trace_enabled());
}

void start_incoming_dispatch_task(CoreState& s) {
  if (!s.net || !s.net->executor) return;
  core_input::DispatchContext ctx;
  ctx.running = s.core_running;
  ctx.incoming = std::move(s.task_ends.incoming);
  ctx.inject = std::move(s.task_ends.inject_sender);
  ctx.clipboard_inbound = std::move(s.task_ends.clipboard_inbound_sender);
  ctx.deleted_peer = [layout = s.shared_layout](const wire::IncomingPeerMessage& item) {
    return layout->read([&](const screen_layout::ScreenLayout& l) { return core_input::deleted_here(l, item); });
  };
  ctx.trace = switches::input_trace_enabled();
  core_input::spawn_incoming_dispatch(s.net->executor, std::move(ctx));
}

void release_cursor_to_local_at_stop(CoreState& s) {
  if (s.capture && s.capture->route_state) input::handle_release_cursor(*s.capture->route_state);
}

}  // namespace pondrel::core
