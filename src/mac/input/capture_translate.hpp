#pragma once
// Turning one system event into what routing reasons about: the event
// kinds, buttons, keys, desktop positions, scaled motion, wheel steps, and
// the modifier rule that tells presses from releases in flag changes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "input/captured_event.hpp"
#include "mac/input/local_cursor.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

using pondrel::input::CapturedEvent;
using pondrel::input::CaptureKind;
using pondrel::input::Key;
using pondrel::input::MouseButton;
using pondrel::input::PointerMotion;

// Modifier keys seen in flag changes, so that the second key of a left and
// right pair (whose flag bit doesn't change) still has its press and release.
struct HeldModifier {
  Key key;
  bool pressed = false;
};

struct ModifierTracker {
  std::atomic<std::uint64_t> last_flags{0};
  std::mutex mu;
  std::vector<HeldModifier> held;
};

// The flag bit of a modifier key, 0 for other keys.
std::uint64_t modifier_mask(Key key);
CaptureKind modifier_event_kind(Key key, std::uint64_t flags, ModifierTracker& tracker);

// Wheel steps from the line delta, else from the point delta (tenths,
// at least one step, at most six).
std::int64_t wheel_step(std::int64_t line_delta, std::int64_t point_delta);

// The button of an other-mouse event by its button number.
MouseButton other_mouse_button(std::int64_t number);

struct Translated {
  CapturedEvent event;
  PointerMotion motion;
};

struct TranslateSettings {
  VirtualDesktopBounds bounds;
  double motion_multiplier = 1.0;
};

// Nothing for types that routing doesn't handle.
std::optional<Translated> translate_event(std::uint32_t type, const platform::Event& event,
                                          const TranslateSettings& settings, ModifierTracker& modifiers);

}  // namespace pondrel::mac::input
