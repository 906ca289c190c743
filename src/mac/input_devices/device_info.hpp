#pragma once
// A local keyboard or mouse as listed and shared with peers: the wire's
// record, so a listing goes out in InputDevices as it is.
#include "net/records.hpp"

namespace pondrel::mac::input_devices {

using net::InputDeviceInfo;
using net::InputDeviceKind;

}  // namespace pondrel::mac::input_devices
