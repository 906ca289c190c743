#include "platform/cursor.hpp"

#include <algorithm>
#include <optional>

#include "platform/displays.hpp"
#include "platform/event_tap.hpp"
#include "platform/sim/desk_lines.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform {

namespace {

int set_hidden(std::uint32_t display, bool hidden) {
  auto displays = active_displays();
  if (std::none_of(displays.begin(), displays.end(), [&](const auto& d) { return d.id == display; }))
    return kCursorIllegalArgument;
  if (sim::input_posting_free()) return kCursorOk;
  sim::DeskInputLock lock;
  if (!sim::update_cursor_state([&](sim::CursorState& s) { s.hidden[display] = hidden; })) return kCursorIllegalArgument;
  (void)sim::append_desk_line(sim::kPostedFile, {{"kind", hidden ? "hide" : "show"}, {"display", display}});
  return kCursorOk;
}

}  // namespace

int display_hide_cursor(std::uint32_t display) { return set_hidden(display, true); }
int display_show_cursor(std::uint32_t display) { return set_hidden(display, false); }

int warp_mouse_cursor_position(double x, double y) {
  if (sim::input_posting_free()) return kCursorOk;
  // One hold of the desk for the pointer, the record and the echo.
  sim::DeskInputLock lock;
  std::uint64_t flags = 0;
  auto r = sim::update_cursor_state([&](sim::CursorState& s) {
    s.x = x;
    s.y = y;
    flags = sim::modifier_flags(s);
  });
  if (!r) return kCursorIllegalArgument;
  (void)sim::append_desk_text(sim::kPostedFile, sim::warp_line(x, y));
  // The system reports a move at the new location, which the tap sees.
  Event moved;
  moved.type = event_type::kMouseMoved;
  moved.x = x;
  moved.y = y;
  moved.flags = flags;
  moved.fields = {{event_field::kMouseEventDeltaX, 0}, {event_field::kMouseEventDeltaY, 0}};
  (void)sim::feed_event(moved, "warp");
  return kCursorOk;
}

CursorLocation mouse_location() {
  // A move places the pointer and stamps its event in one hold of the
  // desk, so a location read in a hold of its own holds every move stamped
  // before its instant and none stamped after.
  std::optional<sim::DeskInputLock> lock;
  if (!sim::input_posting_free()) lock.emplace();
  const auto s = sim::read_cursor_state();
  return {s.x, s.y, sim::steady_now_ns()};
}

std::uint32_t main_display_id() {
  auto displays = active_displays();
  return displays.empty() ? 1 : displays[0].id;
}

}  // namespace pondrel::platform
