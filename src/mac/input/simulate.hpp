#pragma once
// Posting a peer's keyboard and mouse on this machine as system events at
// the HID level, and keeping what the posting needs: the last injected
// pointer position, the buttons held for drags, the click count, the
// display wake, the echo cells and the held keys and buttons.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/stall_watch.hpp"
#include "input/captured_event.hpp"
#include "input/click_count.hpp"
#include "input/echo.hpp"
#include "input/injected_state.hpp"
#include "input/paste_intent.hpp"
#include "input/route_types.hpp"
#include "mac/input/display_wake.hpp"

namespace pondrel::mac::input {

using pondrel::input::InputSender;
using pondrel::input::Key;
using pondrel::input::MouseButton;
using pondrel::input::Point;

struct SimulatedEvent {
  enum class Kind : std::uint8_t { KeyPress, KeyRelease, ButtonPress, ButtonRelease, MoveTo, Wheel };
  Kind kind = Kind::MoveTo;
  Key key;
  MouseButton button;
  double x = 0, y = 0;                      // MoveTo: desktop coordinates
  std::int64_t delta_x = 0, delta_y = 0;    // Wheel: steps

  static SimulatedEvent key_event(Key k, bool release) {
    SimulatedEvent e;
    e.kind = release ? Kind::KeyRelease : Kind::KeyPress;
    e.key = k;
    return e;
  }
  static SimulatedEvent button_event(MouseButton b, bool release) {
    SimulatedEvent e;
    e.kind = release ? Kind::ButtonRelease : Kind::ButtonPress;
    e.button = b;
    return e;
  }
  static SimulatedEvent move_to(double x, double y) {
    SimulatedEvent e;
    e.x = x;
    e.y = y;
    return e;
  }
  static SimulatedEvent wheel(std::int64_t dx, std::int64_t dy) {
    SimulatedEvent e;
    e.kind = Kind::Wheel;
    e.delta_x = dx;
    e.delta_y = dy;
    return e;
  }
};

inline constexpr const char* kSimulateErrorText = "Could not simulate event";

// One per core (tests make their own): the state that lives as long as the
// process injects.
struct InjectionState {
  // `stall`: the core's stall watch; none: one of this state's own.
  explicit InjectionState(std::shared_ptr<pondrel::input::EchoCells> echo_cells,
                          const Clock& c = system_clock(), std::shared_ptr<StallWatch> stall_watch = nullptr)
      : clock(&c),
        echo(std::move(echo_cells)),
        stall(stall_watch ? std::move(stall_watch) : std::make_shared<StallWatch>(c)) {}

  const Clock* clock;
  std::shared_ptr<pondrel::input::EchoCells> echo;
  // The core's paste intent, noted by a peer's paste keys and left clicks;
  // none notes nothing.
  std::shared_ptr<pondrel::input::PasteIntent> paste_intent;
  pondrel::input::InjectedInputState injected;
  // Whether input waited through a time this machine did not run.
  std::shared_ptr<StallWatch> stall;
  std::atomic<bool> left_button_down{false};
  std::atomic<bool> right_button_down{false};
  std::atomic<bool> other_button_down{false};
  pondrel::input::ClickCounter clicks;
  DisplayWake wake;

  // The last injected pointer position in global display coordinates.
  std::optional<Point> pointer_position() const;
  // Stores p and returns what was there.
  std::optional<Point> swap_pointer_position(Point p);

 private:
  mutable std::mutex pointer_mu_;
  std::optional<Point> pointer_;
};

// Posts one event and keeps the held state (a pressed key or button is held
// for `held_for`); a failure is logged.
Result<void> simulate_input_event(InjectionState& state, const SimulatedEvent& event,
                                  const InputSender& held_for = {});

Result<void> post_mac_key_event(Key key, bool release);
Result<void> post_mouse_button(InjectionState& state, MouseButton button, bool pressed);
Result<void> post_mouse_event(std::uint32_t type, std::uint8_t button, Point global,
                              std::optional<std::pair<std::int32_t, std::int32_t>> deltas);

// A button as it travels: 0 left, 1 right, 2 middle, anything else Other.
MouseButton mouse_button_from_wire(std::uint8_t number);

}  // namespace pondrel::mac::input
