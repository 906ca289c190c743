#include "core/input_plumbing.hpp"

#include "common/switches.hpp"
#include "core_input/incoming_dispatch.hpp"
#include "core_input/input_threads.hpp"
#include "input/input_focus.hpp"
#include "mac/input/simulate.hpp"

namespace pondrel::core {

input::RouteDelivery peer_link_delivery(CoreState&) {
  // Until the peer link is part of the core there is nobody to deliver to;
  // the route thread's trace lines still show what would leave.
  return {};
}

void start_input_route_thread(CoreState& s) {
  core_input::start_input_route_thread(std::move(s.task_ends.capture_route), peer_link_delivery(s), s.core_running,
                                       switches::input_trace_enabled());
}

void start_input_inject_thread(CoreState& s) {
  std::shared_ptr<input::EchoCells> echo =
      s.capture ? s.capture->echo : std::make_shared<input::EchoCells>(*s.clock);
  auto state = std::make_shared<mac::input::InjectionState>(std::move(echo), *s.clock);
  core_input::start_input_inject_thread(std::move(s.task_ends.inject), std::move(state),
                                        s.capture ? s.capture->route_state : nullptr, s.core_running,
                                        switches::input_trace_enabled());
}

void start_incoming_dispatch_task(CoreState& s, const asio::any_io_executor& executor) {
  core_input::DispatchContext ctx;
  ctx.running = s.core_running;
  ctx.incoming = std::move(s.task_ends.incoming);
  ctx.inject = std::move(s.task_ends.inject_sender);
  ctx.clipboard_inbound = std::move(s.task_ends.clipboard_inbound_sender);
  ctx.deleted_peer = [layout = s.shared_layout](const net::IncomingPeerMessage& item) {
    return layout->read([&](const screen_layout::ScreenLayout& l) { return core_input::deleted_here(l, item); });
  };
  ctx.trace = switches::input_trace_enabled();
  core_input::spawn_incoming_dispatch(executor, std::move(ctx));
}

void release_cursor_to_local_at_stop(CoreState& s) {
  if (s.capture && s.capture->route_state) input::handle_release_cursor(*s.capture->route_state);
}

}  // namespace pondrel::core
