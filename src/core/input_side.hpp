#pragma once
// The core's input side: capture (starting it, switching it with the
// sharing switch), the threads that carry input (the outbound route thread
// on capture_route_channel, the injection thread on inject_channel), the
// incoming dispatch between the peer connections and their consumers, the
// pointer handed home at stop, and the route state's view for the status.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/core_state.hpp"
#include "input/route_thread.hpp"

namespace pondrel::core {

// The local keyboards and mice with the state's sharing switches.
LocalInputDevices list_local_input_devices(const CoreState& state);
// The same listing for the offload's thread, which is handed the switches.
TickOffload::ListDevices local_device_lister(const CoreState& state);
std::vector<std::string> input_permission_notices(config::UiLanguage language);

// The virtual desktop's size, or the main display's pixels when the desktop
// bounds can't be found.
ScreenSize local_desktop_size();

// Capture's handles with a route state on a copy of the layout; capturing
// follows the sharing switch. Also the capture_route_channel.
void create_capture_context(CoreState& state);

// The permission probe thread (its reports' sender waits for the capture
// context) and the tap thread, once each.
void start_input_permission_probe_thread(CoreState& state);
void start_event_tap_capture(CoreState& state);

void apply_input_capture_settings(CoreState& state);
// Sharing on: capture and make sure the tap runs.
void start_capture_for_sharing(CoreState& state);
// Sharing off: pass every event through and take the pointer home.
void stop_capture_and_release(CoreState& state);
// While sharing is on and the tap isn't running: start it once the system
// grants Accessibility.
void retry_capture_if_permitted(CoreState& state);

// The route state's layout follows the core's.
void publish_route_layout(CoreState& state);

// The screen that has the input and the machine it came from, for the status.
std::optional<std::string> route_focus_device(const CoreState& state);
std::optional<std::string> route_source_device(const CoreState& state);

// Where routed input goes: the peer link's routing and queues. Each call
// returns once the message is queued or dropped: input is queued from the
// calling thread itself, anything else by a step on the runtime that the
// call waits for. With the core's layout, input for every peer also reaches
// the screens that only other cores link to.
input::RouteDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net,
                                        std::shared_ptr<const SharedLayout> layout = nullptr);

// The incoming dispatch that every connection hands its messages to, with
// the ends of the inject channel and the clipboard lanes parked in the state
// for the threads and the task started later.
std::shared_ptr<peer_link::IncomingSink> make_incoming_dispatch(CoreState& state);

void start_input_route_thread(CoreState& state);
void start_input_inject_thread(CoreState& state);
// The task that empties the clipboard lanes, once the clipboard worker's
// channel exists.
void start_clipboard_lane_task(CoreState& state);
void release_cursor_to_local_at_stop(CoreState& state);

}  // namespace pondrel::core
