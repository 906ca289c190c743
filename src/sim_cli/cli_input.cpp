#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>

#include "platform/event_tap.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/input_state.hpp"
#include "sim_cli/cli_verbs.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::Event;
namespace event_field = platform::event_field;
namespace event_type = platform::event_type;
using platform::sim::CursorState;
using platform::sim::DeskRect;
using platform::sim::append_desk_line;
using platform::sim::cursor_state_json;
using platform::sim::desk_dir;
using platform::sim::display_union;
using platform::sim::DeskInputLock;
using platform::sim::feed_event;
using platform::sim::kFeedFile;
using platform::sim::kPostedFile;
using platform::sim::modifier_flags;
using platform::sim::modifier_mask_of_code;
using platform::sim::read_cursor_state;
using platform::sim::read_desk_json;
using platform::sim::update_cursor_state;
using platform::sim::write_desk_json;

namespace {

int report_result(const Result<void>& r) {
  if (r) return 0;
  std::cerr << "pondrel-sim: " << r.error().text << "\n";
  return 1;
}

int feed(const Event& e) { return report_result(feed_event(e, "hid")); }

// Moves the pointer by a device motion; the location stays on the displays,
// the motion is what the device reported, as with a real mouse.
int move_pointer(std::optional<double> to_x, std::optional<double> to_y, double dx, double dy) {
  DeskRect area = display_union();
  Event e;
  e.type = event_type::kMouseMoved;
  // The move and its event in one hold of the desk: a warp between them
  // would come after the move in the feed though it came before it.
  DeskInputLock lock;
  auto r = update_cursor_state([&](CursorState& s) {
    double x = to_x ? *to_x : s.x + dx;
    double y = to_y ? *to_y : s.y + dy;
    if (to_x) dx = x - s.x;
    if (to_y) dy = y - s.y;
    s.x = std::clamp(x, area.min_x, std::max(area.min_x, area.max_x - 1));
    s.y = std::clamp(y, area.min_y, std::max(area.min_y, area.max_y - 1));
    e.x = s.x;
    e.y = s.y;
    e.flags = modifier_flags(s);
  });
  if (!r) return report_result(r);
  e.fields = {{event_field::kMouseEventDeltaX, static_cast<std::int64_t>(dx)},
              {event_field::kMouseEventDeltaY, static_cast<std::int64_t>(dy)}};
  return feed(e);
}

}  // namespace

int cli_move(const CliArgs& a) {
  if (a.size() != 3) return usage_error("move X Y");
  auto x = parse_number<double>(a[1]);
  auto y = parse_number<double>(a[2]);
  if (!x || !y) return usage_error("move X Y: numbers");
  return move_pointer(x, y, 0, 0);
}

int cli_move_by(const CliArgs& a) {
  if (a.size() != 3) return usage_error("move-by DX DY");
  auto dx = parse_number<double>(a[1]);
  auto dy = parse_number<double>(a[2]);
  if (!dx || !dy) return usage_error("move-by DX DY: numbers");
  return move_pointer(std::nullopt, std::nullopt, *dx, *dy);
}

namespace {

// left, right, middle or a number 0..31.
std::optional<std::int64_t> parse_button(const std::string& name) {
  if (name == "left") return 0;
  if (name == "right") return 1;
  if (name == "middle") return 2;
  if (auto n = parse_number<std::int64_t>(name); n && *n >= 0 && *n < 32) return n;
  return std::nullopt;
}

Event button_event(std::int64_t number, bool down) {
  Event e;
  using namespace event_type;
  e.type = number == 0 ? (down ? kLeftMouseDown : kLeftMouseUp)
           : number == 1 ? (down ? kRightMouseDown : kRightMouseUp)
                         : (down ? kOtherMouseDown : kOtherMouseUp);
  auto s = read_cursor_state();
  e.x = s.x;
  e.y = s.y;
  e.flags = modifier_flags(s);
  e.fields[event_field::kMouseEventButtonNumber] = number;
  return e;
}

}  // namespace

int cli_button(const CliArgs& a) {
  if (a.size() != 3 || (a[1] != "down" && a[1] != "up")) return usage_error("button down|up left|right|middle|NUMBER");
  auto number = parse_button(a[2]);
  if (!number) return usage_error("button: left, right, middle or a number 0..31");
  return feed(button_event(*number, a[1] == "down"));
}

// Every press of a click comes from this one process: with a process for
// each press, a busy machine put the two of a double click further apart
// than the desk that posts them counts as one double click. COUNT: a
// single, double or triple click.
int cli_click(const CliArgs& a) {
  if (a.size() != 2 && a.size() != 3) return usage_error("click left|right|middle|NUMBER [COUNT]");
  auto number = parse_button(a[1]);
  if (!number) return usage_error("click: left, right, middle or a number 0..31");
  auto count = a.size() == 3 ? parse_number<int>(a[2]) : std::optional<int>(1);
  if (!count || *count < 1 || *count > 3) return usage_error("click: COUNT is 1, 2 or 3");
  for (int i = 0; i < *count; ++i)
    for (bool down : {true, false})
      if (int status = feed(button_event(*number, down)); status != 0) return status;
  return 0;
}

// Modifier keys arrive as flag changes, the others as key down and up.
int cli_key(const CliArgs& a) {
  if (a.size() != 3 || (a[1] != "down" && a[1] != "up")) return usage_error("key down|up CODE");
  auto code = parse_number<std::uint16_t>(a[2]);
  if (!code) return usage_error("key: CODE is a macOS key code 0..65535");
  bool down = a[1] == "down";
  Event e;
  e.fields[event_field::kKeyboardEventKeycode] = *code;
  bool is_modifier = modifier_mask_of_code(*code) != 0;
  if (is_modifier && *code == 57 && !down) return 0;  // caps lock reports its toggle on press only
  auto r = update_cursor_state([&](CursorState& s) {
    if (is_modifier) {
      if (*code == 57) {
        s.caps_lock = !s.caps_lock;
      } else if (down) {
        s.held_modifiers.insert(*code);
      } else {
        s.held_modifiers.erase(*code);
      }
    }
    e.x = s.x;
    e.y = s.y;
    e.flags = modifier_flags(s);
  });
  if (!r) return report_result(r);
  e.type = is_modifier ? event_type::kFlagsChanged : (down ? event_type::kKeyDown : event_type::kKeyUp);
  return feed(e);
}

int cli_scroll(const CliArgs& a) {
  if (a.size() != 3 && a.size() != 5) return usage_error("scroll LINES_Y LINES_X [POINTS_Y POINTS_X]");
  std::vector<std::int64_t> v;
  for (std::size_t i = 1; i < a.size(); ++i) {
    auto n = parse_number<std::int64_t>(a[i]);
    if (!n) return usage_error("scroll: whole numbers");
    v.push_back(*n);
  }
  Event e;
  e.type = event_type::kScrollWheel;
  auto s = read_cursor_state();
  e.x = s.x;
  e.y = s.y;
  e.flags = modifier_flags(s);
  e.fields = {{event_field::kScrollWheelEventDeltaAxis1, v[0]}, {event_field::kScrollWheelEventDeltaAxis2, v[1]}};
  if (v.size() == 4) {
    e.fields[event_field::kScrollWheelEventPointDeltaAxis1] = v[2];
    e.fields[event_field::kScrollWheelEventPointDeltaAxis2] = v[3];
  }
  return feed(e);
}

// tap off: the system disables the tap without telling it;
// tap timeout | user-input: it disables the tap and sends the notice.
int cli_tap(const CliArgs& a) {
  if (a.size() != 2) return usage_error("tap off|timeout|user-input");
  if (a[1] == "off") return report_result(append_desk_line(kFeedFile, {{"control", "tap-off"}}));
  Event e;
  if (a[1] == "timeout") {
    e.type = event_type::kTapDisabledByTimeout;
  } else if (a[1] == "user-input") {
    e.type = event_type::kTapDisabledByUserInput;
  } else {
    return usage_error("tap off|timeout|user-input");
  }
  return feed(e);
}

int cli_cursor(const CliArgs& a) {
  if (a.size() != 1) return usage_error("cursor");
  std::cout << cursor_state_json(read_cursor_state()).dump(2) << "\n";
  return 0;
}

int cli_permission(const CliArgs& a) {
  if (a.size() != 3 || (a[1] != "accessibility" && a[1] != "input-monitoring") || (a[2] != "on" && a[2] != "off"))
    return usage_error("permission accessibility|input-monitoring on|off");
  auto j = read_desk_json("permissions.json").value_or(nlohmann::json::object());
  if (!j.is_object()) j = nlohmann::json::object();
  j[a[1] == "accessibility" ? "accessibility" : "input_monitoring"] = a[2] == "on";
  return report_result(write_desk_json("permissions.json", j));
}

int cli_posted(const CliArgs& a) {
  if (a.size() != 1) return usage_error("posted");
  std::ifstream in(desk_dir() / kPostedFile);
  std::cout << in.rdbuf();
  return 0;
}

}  // namespace pondrel::sim_cli
