#include "mac/input/simulate.hpp"

#include "common/log.hpp"
#include "input/inject_math.hpp"
#include "input/keys.hpp"
#include "mac/input/mac_local_pointer.hpp"
#include "mac/input/own_posts.hpp"
#include "platform/cursor.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

namespace {

namespace et = platform::event_type;
namespace ef = platform::event_field;
using pondrel::input::hid_usage_from_key;
using pondrel::input::mac_keycode_from_key;

const log::Logger kSimulateInputLog("pondrel::input");
const log::Logger kMacLog("pondrel::input::mac_input");

auto simulate_failure() { return fail(ErrorKind::Other, kSimulateErrorText); }

// Events are built here and handed to the system whole, each with this
// core's mark; posting itself reports nothing back, as on the real system.
Result<void> post(platform::Event e) {
  mark_own_post(e);
  (void)platform::post_event(e);
  return {};
}

Point button_position(const InjectionState& state) {
  if (auto p = state.pointer_position()) return *p;
  auto loc = platform::mouse_location();
  return {loc.x, loc.y};
}

bool cursor_stands_at(Point at) {
  const platform::CursorLocation cursor = platform::mouse_location();
  return cursor.x == at.x && cursor.y == at.y;
}

Result<void> simulate_key(InjectionState& state, const SimulatedEvent& event, const InputSender& held_for) {
  bool release = event.kind == SimulatedEvent::Kind::KeyRelease;
  if (auto r = post_mac_key_event(event.key, release); !r) return r;
  if (auto usage = hid_usage_from_key(event.key)) {
    if (release)
      state.injected.key_released(*usage);
    else
      state.injected.key_pressed(*usage, held_for);
  }
  return {};
}

Result<void> simulate_button(InjectionState& state, const SimulatedEvent& event, const InputSender& held_for) {
  bool pressed = event.kind == SimulatedEvent::Kind::ButtonPress;
  if (auto r = post_mouse_button(state, event.button, pressed); !r) return r;
  if (pressed)
    state.injected.button_pressed(event.button.number(), held_for);
  else
    state.injected.button_released(event.button.number());
  return {};
}

Result<void> simulate_move(InjectionState& state, const SimulatedEvent& event) {
  state.wake.wake_if_asleep(*state.clock);
  Point global = to_global_point(event.x, event.y);
  std::pair<std::int32_t, std::int32_t> deltas{0, 0};
  if (auto old = state.swap_pointer_position(global))
    deltas = {pondrel::input::motion_delta(old->x, global.x), pondrel::input::motion_delta(old->y, global.y)};
  std::uint32_t type = et::kMouseMoved;
  std::uint8_t button = 0;
  if (state.left_button_down) {
    type = et::kLeftMouseDragged;
  } else if (state.right_button_down) {
    type = et::kRightMouseDragged;
    button = 1;
  } else if (state.other_button_down) {
    type = et::kOtherMouseDragged;
    button = 2;
  }
  return post_mouse_event(type, button, global, deltas);
}

Result<void> simulate_wheel(InjectionState& state, const SimulatedEvent& event) {
  auto d = pondrel::input::wheel_deltas(event.delta_x, event.delta_y);
  if (!d) return {};
  platform::Event e;
  e.type = et::kScrollWheel;
  Point at = button_position(state);
  e.x = at.x;
  e.y = at.y;
  e.fields = {{ef::kScrollWheelEventDeltaAxis1, d->line_y},
              {ef::kScrollWheelEventDeltaAxis2, d->line_x},
              {ef::kScrollWheelEventPointDeltaAxis1, d->pixel_y},
              {ef::kScrollWheelEventPointDeltaAxis2, d->pixel_x}};
  return post(e);
}

}  // namespace

std::optional<Point> InjectionState::pointer_position() const {
  std::lock_guard lock(pointer_mu_);
  return pointer_;
}

std::optional<Point> InjectionState::swap_pointer_position(Point p) {
  std::lock_guard lock(pointer_mu_);
  return std::exchange(pointer_, p);
}

MouseButton mouse_button_from_wire(std::uint8_t number) {
  switch (number) {
    case 0: return MouseButton::left();
    case 1: return MouseButton::right();
    case 2: return MouseButton::middle();
    default: return MouseButton::other_button(number);
  }
}

Result<void> simulate_input_event(InjectionState& state, const SimulatedEvent& event, const InputSender& held_for) {
  Result<void> r;
  switch (event.kind) {
    case SimulatedEvent::Kind::KeyPress:
    case SimulatedEvent::Kind::KeyRelease: r = simulate_key(state, event, held_for); break;
    case SimulatedEvent::Kind::ButtonPress:
    case SimulatedEvent::Kind::ButtonRelease: r = simulate_button(state, event, held_for); break;
    case SimulatedEvent::Kind::MoveTo: r = simulate_move(state, event); break;
    case SimulatedEvent::Kind::Wheel: r = simulate_wheel(state, event); break;
  }
  if (!r) kSimulateInputLog.error("Input simulate error: {}", r.error().text);
  return r;
}

Result<void> post_mac_key_event(Key key, bool release) {
  auto code = mac_keycode_from_key(key);
  if (!code) {
    // The key is what the user typed: never above debug.
    kSimulateInputLog.debug("[input:inject] unsupported macOS key {}", key);
    return simulate_failure();
  }
  platform::Event e;
  e.type = release ? et::kKeyUp : et::kKeyDown;
  e.fields = {{ef::kKeyboardEventKeycode, *code}};
  return post(e);
}

Result<void> post_mouse_event(std::uint32_t type, std::uint8_t button, Point global,
                              std::optional<std::pair<std::int32_t, std::int32_t>> deltas) {
  platform::Event e;
  e.type = type;
  e.x = global.x;
  e.y = global.y;
  e.fields[ef::kMouseEventButtonNumber] = button;
  if (deltas) {
    e.fields[ef::kMouseEventDeltaX] = deltas->first;
    e.fields[ef::kMouseEventDeltaY] = deltas->second;
  }
  return post(e);
}

Result<void> post_mouse_button(InjectionState& state, MouseButton button, bool pressed) {
  std::uint32_t type = 0;
  switch (button.kind) {
    case MouseButton::Kind::Other:
      // Only the fallback simulation takes other buttons, and it refuses them.
      return simulate_failure();
    case MouseButton::Kind::Left:
      state.left_button_down = pressed;
      type = pressed ? et::kLeftMouseDown : et::kLeftMouseUp;
      break;
    case MouseButton::Kind::Right:
      state.right_button_down = pressed;
      type = pressed ? et::kRightMouseDown : et::kRightMouseUp;
      break;
    case MouseButton::Kind::Middle:
      state.other_button_down = pressed;
      type = pressed ? et::kOtherMouseDown : et::kOtherMouseUp;
      break;
  }
  Point at = button_position(state);
  if (pressed && !cursor_stands_at(at)) {
    // The press must land where the pointer is, even when the system moved
    // it since the last injected move. The move posted after the warp
    // carries this core's mark; the one the system reports for the warp
    // does not, and is expected as the warp's echo where it lands (in the
    // desktop coordinates the tap reports), or a click near an edge would
    // carry the pointer on to the neighbouring screen and claim the focus
    // here. Where the pointer stands already nothing is warped.
    const Point desktop = to_desktop_point(virtual_desktop_bounds(), at.x, at.y);
    pondrel::input::EchoCells::Warp warp(*state.echo, desktop.x, desktop.y);
    int status = platform::warp_mouse_cursor_position(at.x, at.y);
    if (status == platform::kCursorOk) {
      (void)post_mouse_event(et::kMouseMoved, 0, at, std::pair{0, 0});
    } else {
      warp.failed();
      kMacLog.warn("[input:cursor] macOS cursor button pre-sync failed status={}", status);
    }
  }
  (void)state.swap_pointer_position(at);
  std::uint8_t number = button.number();
  std::int64_t count =
      pressed ? state.clicks.press(number, at, state.clock->now()) : state.clicks.release(number);
  platform::Event e;
  e.type = type;
  e.x = at.x;
  e.y = at.y;
  e.fields = {{ef::kMouseEventButtonNumber, number},
              {ef::kMouseEventDeltaX, 0},
              {ef::kMouseEventDeltaY, 0},
              {ef::kMouseEventClickState, count}};
  return post(e);
}

}  // namespace pondrel::mac::input
