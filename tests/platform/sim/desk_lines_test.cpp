// The desk's move texts are made without a JSON tree, so each must read
// back, byte for byte, as the library would have written it: people,
// tests and pondrel-sim read these files.
#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/desk_lines.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform::sim {
namespace {

// Coordinates as they come: whole, halves, negative, tiny, huge, and a
// negative zero.
constexpr double kNumbers[] = {0.0, -0.0, 960.0, 540.5, -1920.25, 1e-7, 123456789012345.0, 1e17, 0.1 + 0.2};

TEST(DeskLines, CursorTextIsTheLibrarysIndentedDump) {
  CursorState plain;
  CursorState busy;
  busy.hidden = {{1, true}, {2, false}, {10, true}, {100, false}};  // "10" and "100" sort before "2"
  busy.held_modifiers = {54, 56, 63};
  busy.caps_lock = true;
  CursorState one_each;
  one_each.hidden = {{7, true}};
  one_each.held_modifiers = {55};
  for (CursorState s : {plain, busy, one_each}) {
    for (double x : kNumbers) {
      s.x = x;
      s.y = -x;
      EXPECT_EQ(cursor_state_text(s), cursor_state_json(s).dump(2) + "\n") << x;
    }
  }
}

TEST(DeskLines, EventAndWarpLinesAreTheLibrarysDump) {
  Event moved;
  moved.type = event_type::kMouseMoved;
  moved.fields = {{event_field::kMouseEventDeltaX, -3}, {event_field::kMouseEventDeltaY, 0}};
  Event scrolled;
  scrolled.type = event_type::kScrollWheel;
  scrolled.flags = 0x100000 | 0x20000;
  scrolled.fields = {{11, -1}, {12, 0}, {96, std::numeric_limits<std::int64_t>::min()}, {100, 7}};
  Event bare;
  bare.type = event_type::kKeyDown;
  bare.flags = std::numeric_limits<std::uint64_t>::max();
  Event stamped = moved;
  stamped.timestamp = std::numeric_limits<std::uint64_t>::max();
  for (Event e : {moved, scrolled, bare, stamped}) {
    for (double x : kNumbers) {
      e.x = x;
      e.y = x / 3;
      EXPECT_EQ(event_line(e, "warp"), event_to_json(e, "warp").dump()) << x;
      auto posted = event_to_json(e, "posted");
      posted["kind"] = "event";
      EXPECT_EQ(event_line(e, "posted", "event"), posted.dump()) << x;
      posted["at_ms"] = 123456789012;
      EXPECT_EQ(event_line(e, "posted", "event", 123456789012), posted.dump()) << x;
      EXPECT_EQ(event_line(e, "a \"quoted\"\tsource"), event_to_json(e, "a \"quoted\"\tsource").dump()) << x;
      const nlohmann::json warp = {{"kind", "warp"}, {"x", x}, {"y", -x}};
      EXPECT_EQ(warp_line(x, -x), warp.dump()) << x;
    }
  }
}

}  // namespace
}  // namespace pondrel::platform::sim
