#include "core/peer_messages.hpp"

#include "screen_layout/identity.hpp"

namespace pondrel::core {

wire::ScreenShareState share_state_message(const screen_layout::ScreenLayout& layout) {
  wire::ScreenShareState m;
  if (const auto* local = screen_layout::find_local_node(layout.screens)) {
    m.online = local->online;
    m.enabled = local->enabled;
    m.enabled_version = local->enabled_version;
    m.enabled_source_id = local->enabled_source_id;
  }
  return m;
}

wire::InputDevices input_devices_message(const LocalInputDevices& devices) {
  wire::InputDevices m;
  for (const auto& d : devices)
    m.devices.push_back(wire::InputDeviceInfo{
        d.id, d.name,
        d.kind == mac::input_devices::InputDeviceKind::Mouse ? wire::InputDeviceKind::Mouse
                                                             : wire::InputDeviceKind::Keyboard,
        d.shared});
  return m;
}

}  // namespace pondrel::core
