#include "mac/input/capture_settings.hpp"

#include "common/log.hpp"
#include "input/route_state.hpp"
#include "mac/input_devices/hid_devices.hpp"

namespace pondrel::mac::input {

namespace {
const log::Logger kCoreLog("pondrel::core");
const log::Logger kInputLog("pondrel::input");

// What a core left behind when mouse sharing was off while a peer had the
// pointer: a remote active screen, a hidden cursor or a parked pointer.
bool shows_remote_cursor(const pondrel::input::InputRouteState& s) {
  return !s.active_screen.is_local() || s.cursor_hidden || s.remote_pos || s.park_pos;
}
}  // namespace

void apply_input_capture_settings(pondrel::input::CaptureContext& ctx,
                                  const std::vector<input_devices::InputDeviceInfo>& devices) {
  using input_devices::InputDeviceKind;
  bool mouse = input_devices::has_shared_device_of_kind(devices, InputDeviceKind::Mouse);
  bool keyboard = input_devices::has_shared_device_of_kind(devices, InputDeviceKind::Keyboard);
  kCoreLog.info("[core] input capture settings: mouse={} keyboard={} devices={}", mouse, keyboard, devices.size());
  bool was_mouse = ctx.share_mouse.exchange(mouse);
  ctx.share_keyboard = keyboard;
  if (!mouse || was_mouse || !ctx.route_state) return;
  auto locked = ctx.route_state->lock();
  if (shows_remote_cursor(locked.state)) {
    kInputLog.info("[input:capture] mouse sharing enabled; reset stale remote cursor state to local");
    pondrel::input::release_cursor_to_local(locked.state);
  }
}

}  // namespace pondrel::mac::input
