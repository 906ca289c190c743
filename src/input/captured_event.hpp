#pragma once
// One local keyboard or mouse event as the event tap hands it to routing.
#include <cstdint>
#include <optional>

#include "common/clock.hpp"
#include "input/keys.hpp"

namespace pondrel::input {

enum class CaptureKind : std::uint8_t { KeyDown = 0, KeyUp = 1, ButtonDown = 2, ButtonUp = 3, PointerMove = 4, Wheel = 5 };

// A button travels as its number: 0 left, 1 right, 2 middle, 3 and above
// another button, so Other always carries a number of 3 or more.
struct MouseButton {
  enum class Kind : std::uint8_t { Left = 0, Right = 1, Middle = 2, Other = 3 };
  Kind kind = Kind::Left;
  std::uint8_t other = 0;

  static constexpr MouseButton left() { return {Kind::Left, 0}; }
  static constexpr MouseButton right() { return {Kind::Right, 0}; }
  static constexpr MouseButton middle() { return {Kind::Middle, 0}; }
  static constexpr MouseButton other_button(std::uint8_t n) { return {Kind::Other, n}; }
  constexpr std::uint8_t number() const {
    return kind == Kind::Other ? other : static_cast<std::uint8_t>(kind);
  }
  friend constexpr bool operator==(const MouseButton&, const MouseButton&) = default;
};

struct CapturedEvent {
  CaptureKind kind = CaptureKind::PointerMove;
  MouseButton button;         // ButtonDown, ButtonUp
  Key key;                    // KeyDown, KeyUp
  double x = 0, y = 0;        // PointerMove: desktop coordinates
  std::int64_t delta_x = 0;   // Wheel: horizontal steps
  std::int64_t delta_y = 0;   // Wheel: vertical steps
  // This core posted it (it carries the core's mark): the echo of a peer's
  // input injected here, however late it comes back, never the user's.
  bool posted_here = false;
  // When the system says it made it, which a busy machine's tap reads well
  // after; none when the system didn't say. Routing takes it where it can
  // be true (event_stamp.hpp), else the event counts as made when read.
  std::optional<Clock::Instant> made_at;
  friend bool operator==(const CapturedEvent&, const CapturedEvent&) = default;
};

// Raw device motion scaled by the mouse motion multiplier; present for
// pointer moves only.
struct PointerMotion {
  bool present = false;
  double dx = 0, dy = 0;
  // How far the system moved the pointer for it: the device's motion
  // before the multiplier.
  double moved_dx = 0, moved_dy = 0;
  friend bool operator==(const PointerMotion&, const PointerMotion&) = default;
};

}  // namespace pondrel::input
