#pragma once
// The core's hold on input capture: starting it, switching it with the
// sharing switch, and the route state's view for the status.
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/core_state.hpp"

namespace pondrel::core {

LocalInputDevices list_local_input_devices(const config::UnsharedInputDevices& unshared);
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

}  // namespace pondrel::core
