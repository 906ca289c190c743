#include "core/peer_messages.hpp"

#include "screen_layout/identity.hpp"

namespace pondrel::core {

net::ScreenShareState share_state_message(const screen_layout::ScreenLayout& layout) {
  net::ScreenShareState m;
  if (const auto* local = screen_layout::find_local_node(layout.screens)) {
    m.online = local->online;
    m.enabled = local->enabled;
    m.enabled_version = local->enabled_version;
    m.enabled_source_id = local->enabled_source_id;
  }
  return m;
}

net::InputDevices input_devices_message(const LocalInputDevices& devices) {
  net::InputDevices m;
  for (const auto& d : devices)
    m.devices.push_back(net::InputDeviceInfo{
        d.id, d.name,
        d.kind == mac::input_devices::InputDeviceKind::Mouse ? net::InputDeviceKind::Mouse
                                                             : net::InputDeviceKind::Keyboard,
        d.shared});
  return m;
}

}  // namespace pondrel::core
