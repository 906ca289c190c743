#pragma once
// Which local devices capture shares: the mouse flag and the keyboard flag
// follow the device list's sharing switches.
#include <vector>

#include "input/capture_context.hpp"
#include "mac/input_devices/device_info.hpp"

namespace pondrel::mac::input {

void apply_input_capture_settings(pondrel::input::CaptureContext& ctx,
                                  const std::vector<input_devices::InputDeviceInfo>& devices);

}  // namespace pondrel::mac::input
