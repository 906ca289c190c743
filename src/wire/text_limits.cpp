#include "wire/text_limits.hpp"

namespace pondrel::wire {

bool bound_layout_screen(LayoutScreen& screen) {
  if (screen.device_id && screen.device_id->size() > kMaxDeviceIdBytes) return false;
  if (const auto* peer = std::get_if<LayoutScreenId::Peer>(&screen.id.value);
      peer != nullptr && peer->device_id.size() > kMaxDeviceIdBytes)
    return false;
  cut_text(screen.label, kMaxNameBytes);
  return true;
}

bool bound_input_device(InputDeviceInfo& device) {
  if (device.id.size() > kMaxInputDeviceIdBytes) return false;
  cut_text(device.name, kMaxNameBytes);
  return true;
}

}  // namespace pondrel::wire
