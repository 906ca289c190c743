#pragma once
// A local keyboard or mouse as listed and shared with peers: the wire's
// record, so a listing goes out in InputDevices as it is.
#include "wire/records.hpp"

namespace pondrel::mac::input_devices {

using wire::InputDeviceInfo;
using wire::InputDeviceKind;

}  // namespace pondrel::mac::input_devices
