#include "mac/input/capture_translate.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "mac/input/mac_local_pointer.hpp"
#include "mac/input/own_posts.hpp"

namespace pondrel::mac::input {

namespace {

using pondrel::input::KeyName;
namespace ev = platform::event_type;
namespace field = platform::event_field;

struct ModifierMask {
  KeyName key;
  std::uint64_t mask;
};
constexpr ModifierMask kModifierMasks[] = {
    {KeyName::ControlLeft, 0x40000}, {KeyName::ControlRight, 0x40000}, {KeyName::MetaLeft, 0x100000},
    {KeyName::MetaRight, 0x100000},  {KeyName::ShiftLeft, 0x20000},    {KeyName::ShiftRight, 0x20000},
    {KeyName::Alt, 0x80000},         {KeyName::AltGr, 0x80000},        {KeyName::CapsLock, 0x10000},
    {KeyName::Function, 0x800000},
};

HeldModifier* find_held(std::vector<HeldModifier>& held, Key key) {
  // Key equality compares the raw code of Unknown keys too.
  auto it = std::find_if(held.begin(), held.end(), [&](const HeldModifier& h) { return h.key == key; });
  return it == held.end() ? nullptr : &*it;
}

}  // namespace

std::uint64_t modifier_mask(Key key) {
  for (const auto& m : kModifierMasks)
    if (key == Key(m.key)) return m.mask;
  return 0;
}

CaptureKind modifier_event_kind(Key key, std::uint64_t flags, ModifierTracker& tracker) {
  std::uint64_t previous = tracker.last_flags.exchange(flags);
  std::uint64_t mask = modifier_mask(key);
  if (mask == 0) return flags < previous ? CaptureKind::KeyUp : CaptureKind::KeyDown;

  std::lock_guard lock(tracker.mu);
  if ((previous & mask) != (flags & mask)) {
    bool pressed = (flags & mask) != 0;
    if (auto* h = find_held(tracker.held, key)) {
      h->pressed = pressed;
    } else {
      tracker.held.push_back({key, pressed});
    }
    return pressed ? CaptureKind::KeyDown : CaptureKind::KeyUp;
  }
  // The bit didn't change: the other key of the pair is held, so this key's
  // own last state decides.
  if (auto* h = find_held(tracker.held, key)) {
    h->pressed = !h->pressed;
    return h->pressed ? CaptureKind::KeyDown : CaptureKind::KeyUp;
  }
  tracker.held.push_back({key, true});
  return CaptureKind::KeyDown;
}

std::int64_t wheel_step(std::int64_t line_delta, std::int64_t point_delta) {
  if (line_delta != 0) return line_delta;
  std::int64_t q = point_delta / 10;
  std::int64_t r = point_delta % 10;
  if (r >= 5) ++q;
  if (r <= -5) --q;
  if (q == 0) return (point_delta > 0) - (point_delta < 0);
  return std::clamp<std::int64_t>(q, -6, 6);
}

MouseButton other_mouse_button(std::int64_t number) {
  // The number is kept as it is (3 back, 4 forward, ...): it travels as the
  // button byte, where 1 and 2 would read as right and middle.
  if (number == 2 || number <= 0 || number > 255) return MouseButton::middle();
  return MouseButton::other_button(static_cast<std::uint8_t>(number));
}

std::optional<Translated> translate_event(std::uint32_t type, const platform::Event& e,
                                          const TranslateSettings& settings, ModifierTracker& modifiers) {
  Translated t;
  auto button = [&](CaptureKind kind, MouseButton b) {
    t.event.kind = kind;
    t.event.button = b;
  };
  switch (type) {
    case ev::kLeftMouseDown: button(CaptureKind::ButtonDown, MouseButton::left()); break;
    case ev::kLeftMouseUp: button(CaptureKind::ButtonUp, MouseButton::left()); break;
    case ev::kRightMouseDown: button(CaptureKind::ButtonDown, MouseButton::right()); break;
    case ev::kRightMouseUp: button(CaptureKind::ButtonUp, MouseButton::right()); break;
    case ev::kOtherMouseDown:
      button(CaptureKind::ButtonDown, other_mouse_button(e.integer_field(field::kMouseEventButtonNumber)));
      break;
    case ev::kOtherMouseUp:
      button(CaptureKind::ButtonUp, other_mouse_button(e.integer_field(field::kMouseEventButtonNumber)));
      break;
    case ev::kMouseMoved:
    case ev::kLeftMouseDragged:
    case ev::kRightMouseDragged:
    case ev::kOtherMouseDragged: {
      t.event.kind = CaptureKind::PointerMove;
      const auto at = to_desktop_point(settings.bounds, e.x, e.y);
      t.event.x = at.x;
      t.event.y = at.y;
      t.motion.present = true;
      t.motion.moved_dx = static_cast<double>(e.integer_field(field::kMouseEventDeltaX));
      t.motion.moved_dy = static_cast<double>(e.integer_field(field::kMouseEventDeltaY));
      t.motion.dx = t.motion.moved_dx * settings.motion_multiplier;
      t.motion.dy = t.motion.moved_dy * settings.motion_multiplier;
      break;
    }
    case ev::kKeyDown:
    case ev::kKeyUp:
      t.event.kind = type == ev::kKeyDown ? CaptureKind::KeyDown : CaptureKind::KeyUp;
      t.event.key = pondrel::input::key_from_mac_keycode(
          static_cast<std::uint16_t>(e.integer_field(field::kKeyboardEventKeycode) & 0xFFFF));
      break;
    case ev::kFlagsChanged: {
      Key key = pondrel::input::key_from_mac_keycode(
          static_cast<std::uint16_t>(e.integer_field(field::kKeyboardEventKeycode) & 0xFFFF));
      t.event.kind = modifier_event_kind(key, e.flags, modifiers);
      t.event.key = key;
      break;
    }
    case ev::kScrollWheel:
      t.event.kind = CaptureKind::Wheel;
      t.event.delta_y = wheel_step(e.integer_field(field::kScrollWheelEventDeltaAxis1),
                                   e.integer_field(field::kScrollWheelEventPointDeltaAxis1));
      t.event.delta_x = wheel_step(e.integer_field(field::kScrollWheelEventDeltaAxis2),
                                   e.integer_field(field::kScrollWheelEventPointDeltaAxis2));
      break;
    default:
      return std::nullopt;
  }
  t.event.posted_here = is_own_post(e);
  if (e.timestamp != 0)
    t.event.made_at = Clock::Instant(std::chrono::nanoseconds(static_cast<std::int64_t>(e.timestamp)));
  return t;
}

}  // namespace pondrel::mac::input
