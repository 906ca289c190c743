#include "mac/input/capture_translate.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pondrel::mac::input {
namespace {

using pondrel::input::KeyName;
namespace ev = platform::event_type;
namespace field = platform::event_field;

platform::Event event(std::map<std::uint32_t, std::int64_t> fields = {}, double x = 0, double y = 0,
                      std::uint64_t flags = 0) {
  platform::Event e;
  e.fields = std::move(fields);
  e.x = x;
  e.y = y;
  e.flags = flags;
  return e;
}

TEST(WheelStep, LineDeltaElsePointDeltaInTenths) {
  struct Case {
    std::int64_t line, point, step;
  };
  const Case cases[] = {
      {0, 4, 1},     {0, -3, -1},  {0, 85, 6},    {0, 0, 0},     {12, 0, 12},   {-40, 500, -40},
      {0, 15, 2},    {0, -15, -2}, {0, 14, 1},    {0, -25, -3},  {0, -61, -6},  {0, -700, -6},
      {0, std::numeric_limits<std::int64_t>::min(), -6},         {0, std::numeric_limits<std::int64_t>::max(), 6},
  };
  for (const auto& c : cases) EXPECT_EQ(wheel_step(c.line, c.point), c.step) << c.line << " " << c.point;
}

TEST(Translate, ButtonsKeepTheirNumbers) {
  struct Case {
    std::uint32_t type;
    std::int64_t number;
    CaptureKind kind;
    MouseButton button;
    std::uint8_t wire;
  };
  const Case cases[] = {
      {ev::kLeftMouseDown, 0, CaptureKind::ButtonDown, MouseButton::left(), 0},
      {ev::kRightMouseUp, 1, CaptureKind::ButtonUp, MouseButton::right(), 1},
      {ev::kOtherMouseDown, 2, CaptureKind::ButtonDown, MouseButton::middle(), 2},
      // Back and forward stay 3 and 4: as 1 and 2 they would click right
      // and middle on the other machine.
      {ev::kOtherMouseDown, 3, CaptureKind::ButtonDown, MouseButton::other_button(3), 3},
      {ev::kOtherMouseUp, 4, CaptureKind::ButtonUp, MouseButton::other_button(4), 4},
      {ev::kOtherMouseDown, 5, CaptureKind::ButtonDown, MouseButton::other_button(5), 5},
      {ev::kOtherMouseDown, 255, CaptureKind::ButtonDown, MouseButton::other_button(255), 255},
      {ev::kOtherMouseDown, 0, CaptureKind::ButtonDown, MouseButton::middle(), 2},
      {ev::kOtherMouseDown, 256, CaptureKind::ButtonDown, MouseButton::middle(), 2},
  };
  ModifierTracker mods;
  for (const auto& c : cases) {
    auto t = translate_event(c.type, event({{field::kMouseEventButtonNumber, c.number}}), {}, mods);
    ASSERT_TRUE(t) << c.number;
    EXPECT_EQ(t->event.kind, c.kind) << c.number;
    EXPECT_EQ(t->event.button, c.button) << c.number;
    EXPECT_EQ(t->event.button.number(), c.wire) << c.number;
    EXPECT_FALSE(t->motion.present);
  }
}

TEST(Translate, PointerPositionsInDesktopCoordinatesMotionAndWhenItWasMade) {
  TranslateSettings with_origin{{true, -100, -200, 3360, 1100}, 2.125};
  TranslateSettings without_origin{{}, 1.0};
  ModifierTracker mods;
  for (auto type : {ev::kMouseMoved, ev::kLeftMouseDragged, ev::kRightMouseDragged, ev::kOtherMouseDragged}) {
    auto t = translate_event(type, event({{field::kMouseEventDeltaX, 4}, {field::kMouseEventDeltaY, -2}}, 50, -250),
                             with_origin, mods);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->event.kind, CaptureKind::PointerMove);
    EXPECT_DOUBLE_EQ(t->event.x, 150);
    EXPECT_DOUBLE_EQ(t->event.y, 0);  // left of / above the origin: clamped at 0
    // Scaled for peers' screens; as the system moved the pointer here.
    EXPECT_EQ(t->motion, (PointerMotion{true, 8.5, -4.25, 4, -2}));
    EXPECT_EQ(t->event.made_at, std::nullopt);  // unstamped: made as read
  }
  auto raw = translate_event(ev::kMouseMoved, event({}, -5, 30), without_origin, mods);
  EXPECT_DOUBLE_EQ(raw->event.x, 0);
  EXPECT_DOUBLE_EQ(raw->event.y, 30);
  EXPECT_EQ(raw->motion, (PointerMotion{true, 0, 0}));

  // The system's stamp, on the steady clock the core's own instants read.
  auto stamped = event({}, 10, 10);
  stamped.timestamp = 5'000'000'123;
  auto made = translate_event(ev::kMouseMoved, stamped, without_origin, mods);
  EXPECT_EQ(made->event.made_at, Clock::Instant(std::chrono::nanoseconds(5'000'000'123)));
}

TEST(Translate, KeysWheelAndUntouchedTypes) {
  ModifierTracker mods;
  auto down = translate_event(ev::kKeyDown, event({{field::kKeyboardEventKeycode, 0x10000 + 9}}), {}, mods);
  EXPECT_EQ(down->event.kind, CaptureKind::KeyDown);
  EXPECT_EQ(down->event.key, Key(KeyName::KeyV));  // the low 16 bits
  auto unknown = translate_event(ev::kKeyUp, event({{field::kKeyboardEventKeycode, 10}}), {}, mods);
  EXPECT_EQ(unknown->event.kind, CaptureKind::KeyUp);
  EXPECT_EQ(unknown->event.key, Key::unknown(10));

  auto wheel = translate_event(ev::kScrollWheel,
                               event({{field::kScrollWheelEventDeltaAxis1, 0},
                                      {field::kScrollWheelEventPointDeltaAxis1, -3},
                                      {field::kScrollWheelEventDeltaAxis2, 2}}),
                               {}, mods);
  EXPECT_EQ(wheel->event.kind, CaptureKind::Wheel);
  EXPECT_EQ(wheel->event.delta_y, -1);
  EXPECT_EQ(wheel->event.delta_x, 2);

  for (std::uint32_t type : {0u, 8u, 9u, 13u, 29u, 30u})
    EXPECT_FALSE(translate_event(type, event(), {}, mods)) << type;
}

TEST(ModifierRule, FlagChangesBecomePressesAndReleases) {
  constexpr std::uint64_t kShift = 0x20000, kCmd = 0x100000, kCaps = 0x10000;
  struct Step {
    std::uint16_t code;
    std::uint64_t flags;
    CaptureKind kind;
    Key key;
  };
  // Both shift keys (the middle two by the toggle list, since the bit
  // doesn't change), then command, caps lock and a key without a mask.
  const Step steps[] = {
      {56, kShift, CaptureKind::KeyDown, KeyName::ShiftLeft},
      {60, kShift, CaptureKind::KeyDown, KeyName::ShiftRight},
      {60, kShift, CaptureKind::KeyUp, KeyName::ShiftRight},
      {56, 0, CaptureKind::KeyUp, KeyName::ShiftLeft},
      {55, kCmd, CaptureKind::KeyDown, KeyName::MetaLeft},
      {55, 0, CaptureKind::KeyUp, KeyName::MetaLeft},
      {57, kCaps, CaptureKind::KeyDown, KeyName::CapsLock},
      {57, 0, CaptureKind::KeyUp, KeyName::CapsLock},
      {10, 0x100, CaptureKind::KeyDown, Key::unknown(10)},
      {10, 0x0, CaptureKind::KeyUp, Key::unknown(10)},
  };
  ModifierTracker mods;
  for (const auto& s : steps) {
    auto t = translate_event(ev::kFlagsChanged, event({{field::kKeyboardEventKeycode, s.code}}, 0, 0, s.flags), {},
                             mods);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->event.kind, s.kind) << s.code << " flags " << s.flags;
    EXPECT_EQ(t->event.key, s.key) << s.code;
  }
}

TEST(ModifierRule, TheFirstFlagsComeFromTheSessionState) {
  // Shift already held when capture started: its release is a release.
  ModifierTracker mods;
  mods.last_flags = 0x20000;
  EXPECT_EQ(modifier_event_kind(KeyName::ShiftLeft, 0, mods), CaptureKind::KeyUp);
}

}  // namespace
}  // namespace pondrel::mac::input
