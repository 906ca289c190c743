#include "core/input_side.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <thread>

#include "common/log.hpp"
#include "common/switches.hpp"
#include "incoming_dispatch/incoming_dispatch.hpp"
#include "input/input_focus.hpp"
#include "input/permissions.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "mac/input/capture_settings.hpp"
#include "mac/input/inject_thread.hpp"
#include "mac/input/local_cursor.hpp"
#include "mac/input/mac_local_pointer.hpp"
#include "mac/input/permissions.hpp"
#include "mac/input/simulate.hpp"
#include "mac/input_devices/hid_devices.hpp"
#include "mac/machine/machine.hpp"
#include "peer_link/net_tasks.hpp"

namespace pondrel::core {

namespace {

const log::Logger kInputSideLog("pondrel::core");

// A remote cursor position carried from the old node to the new one, axis
// by axis, at the same relative place.
double carry_axis(double pos, double old_origin, std::uint32_t old_size, double new_origin, std::uint32_t new_size) {
  double rel = 0;
  if (old_size >= 2 && new_size >= 2)
    rel = std::min(std::max(pos - old_origin, 0.0), static_cast<double>(old_size - 1)) / (old_size - 1) *
          (new_size - 1);
  double span = new_size == 0 ? 0.0 : static_cast<double>(new_size - 1);
  return new_origin + std::min(std::max(rel, 0.0), span);
}

// The online screens of other machines that no link of this core reaches:
// the pointer may be on one of them, moved there through another core.
std::vector<std::pair<SocketAddr, std::string>> screens_beyond(const SharedLayout& layout,
                                                               const peer_link::PeerTable& peers) {
  std::vector<std::pair<SocketAddr, std::string>> out;
  layout.read([&](const screen_layout::ScreenLayout& l) {
    for (const auto& n : l.screens)
      if (const SocketAddr* addr = n.id.peer_addr(); addr != nullptr && n.online && n.device_id)
        out.emplace_back(*addr, *n.device_id);
  });
  // Outside the layout's lock: no one waits for one lock holding the other.
  std::erase_if(out, [&](const auto& screen) { return peers.has_device(screen.second); });
  return out;
}

// The thread blocks on the runtime for every delivery, so it must never be
// one of the runtime's own workers. Neither thread is joined: each ends with
// the core's stop or its channel.
void spawn_route_thread(channel::Receiver<input::RouteItem> items, input::RouteDelivery delivery,
                        std::shared_ptr<input::RouteShortcut> shortcut, CancelSignal stop, bool trace) {
  std::thread([router = input::InputRouter(std::move(items), std::move(delivery), trace, std::move(shortcut)),
               stop = std::move(stop)]() mutable { input::run_input_route(router, stop); })
      .detach();
}

void spawn_inject_thread(channel::Receiver<wire::IncomingPeerMessage> items,
                         std::shared_ptr<mac::input::InjectShortcut> shortcut,
                         std::shared_ptr<mac::input::InjectionState> state,
                         std::shared_ptr<input::RouteStateHandle> route_state, CancelSignal stop, CancelSignal ended,
                         bool trace) {
  std::thread([injector = mac::input::InputInjector(std::move(items), std::move(state), std::move(route_state), trace,
                                                    std::move(shortcut)),
               stop = std::move(stop), ended = std::move(ended)]() mutable {
    mac::input::run_input_injector(injector, stop);
    ended.fire();
  }).detach();
}

}  // namespace

LocalInputDevices list_local_input_devices(const CoreState& s) { return s.hid_lister->list(s.unshared_devices); }

TickOffload::ListDevices local_device_lister(const CoreState& s) {
  return [lister = s.hid_lister](const config::UnsharedInputDevices& unshared) { return lister->list(unshared); };
}

std::vector<std::string> input_permission_notices(config::UiLanguage language) {
  return mac::input::input_permission_notices(static_cast<std::uint32_t>(language));
}

ScreenSize local_desktop_size() {
  const auto& bounds = mac::input::virtual_desktop_bounds();
  if (bounds.valid) return {bounds.width, bounds.height};
  return mac::machine::main_display_pixels();
}

void create_capture_context(CoreState& s) {
  auto [route_sender, route_receiver] = channel::make_channel<input::RouteItem>(0);
  s.task_ends.capture_route = std::move(route_receiver);
  s.task_ends.capture_route_shortcut = std::make_shared<input::RouteShortcut>();
  auto capture = std::make_shared<input::CaptureContext>();
  // The echo of a warp made just before a stall may come only as the
  // machine runs again.
  capture->echo = std::make_shared<input::EchoCells>(*s.clock, s.net->stall);
  // An event made just before a stall is read as the machine runs again,
  // its stamp true.
  capture->stamps = std::make_shared<input::EventStamps>(*s.clock, s.net->stall);
  capture->route_sender =
      std::make_shared<input::RouteSender>(std::move(route_sender), s.task_ends.capture_route_shortcut);
  capture->route_state = std::make_shared<input::RouteStateHandle>(
      s.layout, std::make_shared<mac::input::MacLocalPointer>(), *s.clock);
  // Paste keys and clicks on the tap open the clipboard's paste gates.
  capture->paste_intent = s.clipboard_side.shared->paste_intent;
  capture->capturing = s.sharing_enabled;
  if (s.task_ends.permission_report) capture->set_permission_report(std::move(s.task_ends.permission_report));
  s.capture = std::move(capture);
}

void start_input_permission_probe_thread(CoreState& s) {
  auto [sender, receiver] = channel::make_channel<input::InputCapturePermission>(0);
  s.task_ends.permission_report = std::move(sender);
  std::thread([receiver = std::move(receiver), stop = s.net->stop]() mutable {
    input::probe_input_permission(std::move(receiver), stop);
  }).detach();
}

void start_event_tap_capture(CoreState& s) {
  apply_input_capture_settings(s);
  s.capture_thread->ensure(s.capture);
}

void apply_input_capture_settings(CoreState& s) {
  if (s.capture) mac::input::apply_input_capture_settings(*s.capture, s.local_devices);
}

void start_capture_for_sharing(CoreState& s) {
  if (!s.capture) return;
  s.capture->capturing = true;
  apply_input_capture_settings(s);
  s.capture_thread->ensure(s.capture);
}

void stop_capture_and_release(CoreState& s) {
  if (!s.capture) return;
  s.capture->capturing = false;
  auto locked = s.capture->route_state->lock();
  input::release_cursor_to_local(locked.state);
}

void retry_capture_if_permitted(CoreState& s) {
  if (!s.capture || s.capture->capture_thread_running) return;
  auto granted = mac::input::query_input_permissions();
  if (!granted.accessibility) return;
  kInputSideLog.warn(
      "[core] macOS input permission is now available; retrying Event Tap capture accessibility={} "
      "input_monitoring={}",
      granted.accessibility, granted.input_monitoring);
  s.capture_thread->ensure(s.capture);
}

void publish_route_layout(CoreState& s) {
  if (!s.capture) return;
  auto locked = s.capture->route_state->lock();
  input::InputRouteState& r = locked.state;
  std::optional<screen_layout::ScreenNode> old_node;
  if (const auto* n = input::find_node(r, r.active_screen)) old_node = *n;
  r.layout = s.layout;
  const auto* new_node = input::find_node(r, r.active_screen);
  if (new_node != nullptr && new_node->online) {
    if (old_node && r.remote_pos && !r.active_screen.is_local()) {
      r.remote_pos = input::Point{
          carry_axis(r.remote_pos->x, old_node->x, old_node->width, new_node->x, new_node->width),
          carry_axis(r.remote_pos->y, old_node->y, old_node->height, new_node->y, new_node->height)};
    }
    return;
  }
  // The active screen is gone or offline: the focus goes again to the
  // device that has it (which may sit elsewhere now), else home.
  if (r.active_device) {
    wire::InputFocus again;
    again.device_id = *r.active_device;
    again.source_device_id = r.source_device;
    if (input::apply_input_focus(r, again)) return;
  }
  input::release_cursor_to_local(r);
}

std::optional<std::string> route_focus_device(const CoreState& s) {
  if (!s.capture) return std::nullopt;
  auto locked = s.capture->route_state->lock();
  if (locked->active_device) return locked->active_device;
  if (const auto* n = input::find_node(locked.state, locked->active_screen)) return n->device_id;
  return std::nullopt;
}

std::optional<std::string> route_source_device(const CoreState& s) {
  if (!s.capture) return std::nullopt;
  auto locked = s.capture->route_state->lock();
  if (locked->source_device) return locked->source_device;
  if (const auto* n = input::local_node(locked.state)) return n->device_id;
  return std::nullopt;
}

input::RouteDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net,
                                        std::shared_ptr<const SharedLayout> layout) {
  if (!net || !net->executor) return {};
  input::RouteDelivery d;
  // Input goes onto the peers' queues from the route thread itself (a
  // pointer move from the tap's thread while the route thread is idle);
  // only what isn't input (a cursor release, say) takes a trip onto the
  // runtime.
  d.route = [net, ctx = peer_link::route_context(*net)](const SocketAddr& addr,
                                                         const std::optional<std::string>& device,
                                                         const wire::Message& m) {
    if (peer_link::route_input_here(ctx, addr, m, device)) return;
    peer_link::route_message_blocking(net, addr, m, device);
  };
  d.peer_addresses = [net] { return net->peer_table.addresses(); };
  d.enqueue = [net, ctx = peer_link::route_context(*net)](const SocketAddr& addr, const wire::Message& m) {
    if (peer_link::enqueue_outbound_here(ctx, addr, m)) return;
    peer_link::enqueue_outbound_blocking(net, addr, m);
  };
  d.broadcast = [net](const wire::Message& m) { peer_link::broadcast_message_blocking(net, m); };
  d.route_move_at_once = [net, ctx = peer_link::route_context(*net)](
                             const SocketAddr& addr, const std::optional<std::string>& device, const wire::Message& m) {
    return peer_link::route_move_at_once(ctx, addr, m, device);
  };
  if (layout) d.screens_beyond = [net, layout] { return screens_beyond(*layout, net->peer_table); };
  return d;
}

void start_input_route_thread(CoreState& s) {
  spawn_route_thread(std::move(s.task_ends.capture_route), peer_link_delivery(s.net, s.shared_layout),
                     std::move(s.task_ends.capture_route_shortcut), s.net->stop, switches::input_trace_enabled());
}

void start_input_inject_thread(CoreState& s) {
  std::shared_ptr<input::EchoCells> echo =
      s.capture ? s.capture->echo : std::make_shared<input::EchoCells>(*s.clock, s.net->stall);
  auto state = std::make_shared<mac::input::InjectionState>(std::move(echo), *s.clock, s.net->stall);
  // So does a peer's paste posted here.
  state->paste_intent = s.clipboard_side.shared->paste_intent;
  s.inject_ended.emplace();
  spawn_inject_thread(std::move(s.task_ends.inject), std::move(s.task_ends.inject_shortcut), std::move(state),
                      s.capture ? s.capture->route_state : nullptr, s.net->stop, *s.inject_ended,
                      switches::input_trace_enabled());
}

std::shared_ptr<peer_link::IncomingSink> make_incoming_dispatch(CoreState& s) {
  incoming_dispatch::DispatchContext ctx;
  ctx.running = s.core_running;
  std::tie(ctx.inject, s.task_ends.inject) =
      channel::make_channel<wire::IncomingPeerMessage>(incoming_dispatch::kInjectCapacity);
  ctx.inject_shortcut = s.task_ends.inject_shortcut = std::make_shared<mac::input::InjectShortcut>();
  ctx.clipboard_lanes = std::make_shared<incoming_dispatch::ClipboardLanes>();
  s.task_ends.clipboard_lanes = ctx.clipboard_lanes->take_feed();
  ctx.deleted_peer = [layout = s.shared_layout](const wire::IncomingPeerMessage& item) {
    return layout->read([&](const screen_layout::ScreenLayout& l) { return incoming_dispatch::deleted_here(l, item); });
  };
  ctx.trace = switches::input_trace_enabled();
  return std::make_shared<incoming_dispatch::IncomingDispatch>(std::move(ctx));
}

void start_clipboard_lane_task(CoreState& s) {
  if (!s.net || !s.net->executor) return;
  incoming_dispatch::spawn_clipboard_lanes(s.net->executor, std::move(s.task_ends.clipboard_lanes),
                                          std::move(s.task_ends.clipboard_inbound_sender));
}

void release_cursor_to_local_at_stop(CoreState& s) {
  if (s.capture && s.capture->route_state) input::handle_release_cursor(*s.capture->route_state);
}

}  // namespace pondrel::core
