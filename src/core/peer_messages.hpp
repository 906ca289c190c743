#pragma once
// The messages the core's own state turns into for peers.
#include "core/core_state.hpp"
#include "screen_layout/model.hpp"
#include "wire/message.hpp"

namespace pondrel::core {

// The local screen's sharing state; false and 0 without a local screen.
wire::ScreenShareState share_state_message(const screen_layout::ScreenLayout& layout);

wire::InputDevices input_devices_message(const LocalInputDevices& devices);

}  // namespace pondrel::core
