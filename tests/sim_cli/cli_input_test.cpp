// The desk's input verbs write the events a real keyboard and mouse would
// make: modifiers as flag changes, buttons by type and number, wheel fields.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/displays.hpp"
#include "platform/event_tap.hpp"
#include "platform/permissions.hpp"
#include "platform/sim/input_state.hpp"
#include "sim_cli/cli.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::sim_cli {
namespace {

using platform::Event;
namespace event_type = platform::event_type;
namespace event_field = platform::event_field;

std::vector<Event> feed(const testing::SimDesk& desk) {
  std::vector<Event> out;
  std::ifstream in(desk.dir() / "events.jsonl");
  for (std::string line; std::getline(in, line);)
    if (auto e = platform::sim::event_from_json(nlohmann::json::parse(line))) out.push_back(*e);
  return out;
}

TEST(SimInput, VerbsFeedRealisticEvents) {
  testing::SimDesk desk;
  namespace t = event_type;
  namespace f = event_field;
  struct Case {
    std::vector<std::string> args;
    std::uint32_t type;
    std::map<std::uint32_t, std::int64_t> fields;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {{"key", "down", "56"}, t::kFlagsChanged, {{f::kKeyboardEventKeycode, 56}}, 0x20000},
      {{"key", "down", "0"}, t::kKeyDown, {{f::kKeyboardEventKeycode, 0}}, 0x20000},
      {{"key", "down", "60"}, t::kFlagsChanged, {{f::kKeyboardEventKeycode, 60}}, 0x20000},
      {{"key", "up", "56"}, t::kFlagsChanged, {{f::kKeyboardEventKeycode, 56}}, 0x20000},
      {{"key", "up", "60"}, t::kFlagsChanged, {{f::kKeyboardEventKeycode, 60}}, 0},
      {{"key", "up", "0"}, t::kKeyUp, {{f::kKeyboardEventKeycode, 0}}, 0},
      {{"button", "down", "left"}, t::kLeftMouseDown, {{f::kMouseEventButtonNumber, 0}}, 0},
      {{"button", "up", "right"}, t::kRightMouseUp, {{f::kMouseEventButtonNumber, 1}}, 0},
      {{"button", "down", "4"}, t::kOtherMouseDown, {{f::kMouseEventButtonNumber, 4}}, 0},
      {{"scroll", "-1", "0", "0", "0"}, t::kScrollWheel,
       {{f::kScrollWheelEventDeltaAxis1, -1}, {f::kScrollWheelEventDeltaAxis2, 0},
        {f::kScrollWheelEventPointDeltaAxis1, 0}, {f::kScrollWheelEventPointDeltaAxis2, 0}}, 0},
  };
  const auto ns = [](std::chrono::steady_clock::time_point t) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  const std::uint64_t start = ns(std::chrono::steady_clock::now());
  for (const auto& c : cases) ASSERT_EQ(run_cli(c.args), 0) << c.args[0];
  const std::uint64_t end = ns(std::chrono::steady_clock::now());
  auto events = feed(desk);
  ASSERT_EQ(events.size(), std::size(cases));
  std::uint64_t made = start;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, cases[i].type) << i;
    EXPECT_EQ(events[i].fields, cases[i].fields) << i;
    EXPECT_EQ(events[i].flags, cases[i].flags) << i;
    // Stamped as the desk made each, in the order it made them.
    EXPECT_GE(events[i].timestamp, made) << i;
    EXPECT_LE(events[i].timestamp, end) << i;
    made = events[i].timestamp;
  }
  // A double click: both presses and releases from the one command.
  ASSERT_EQ(run_cli({"click", "middle", "2"}), 0);
  events = feed(desk);
  ASSERT_EQ(events.size(), std::size(cases) + 4);
  const std::vector<std::uint32_t> clicked{events[events.size() - 4].type, events[events.size() - 3].type,
                                           events[events.size() - 2].type, events.back().type};
  EXPECT_EQ(clicked, (std::vector<std::uint32_t>{t::kOtherMouseDown, t::kOtherMouseUp, t::kOtherMouseDown,
                                                 t::kOtherMouseUp}));
  EXPECT_EQ(events.back().integer_field(f::kMouseEventButtonNumber), 2);
  for (auto bad : {std::vector<std::string>{"key", "down", "x"}, {"button", "down", "99"}, {"move", "1"},
                   {"scroll", "1"}, {"tap", "sideways"}, {"permission", "camera", "on"}, {"click", "left", "0"},
                   {"click", "up", "2"}, {"click"}})
    EXPECT_EQ(run_cli(bad), 2) << bad[0];
  EXPECT_EQ(feed(desk).size(), std::size(cases) + 4);
}

TEST(SimInput, MovesStayOnTheDisplaysAndPermissionsFollowTheDesk) {
  testing::SimDesk desk;
  ASSERT_EQ(run_cli({"display", "clear"}), 0);
  ASSERT_EQ(run_cli({"display", "add", "-1440", "100", "1440", "900"}), 0);
  ASSERT_EQ(run_cli({"display", "add", "0", "0", "1920", "1080"}), 0);
  ASSERT_EQ(run_cli({"move", "-3000", "5000"}), 0);
  ASSERT_EQ(run_cli({"move-by", "7", "-3"}), 0);
  auto events = feed(desk);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].x, -1440);
  EXPECT_EQ(events[0].y, 1079);
  EXPECT_EQ(events[1].x, -1433);
  EXPECT_EQ(events[1].integer_field(event_field::kMouseEventDeltaX), 7);
  EXPECT_EQ(events[1].integer_field(event_field::kMouseEventDeltaY), -3);

  EXPECT_TRUE(platform::accessibility_trusted());
  EXPECT_TRUE(platform::listen_event_access());
  ASSERT_EQ(run_cli({"permission", "input-monitoring", "off"}), 0);
  EXPECT_TRUE(platform::accessibility_trusted());
  EXPECT_FALSE(platform::listen_event_access());
  ASSERT_EQ(run_cli({"permission", "accessibility", "off"}), 0);
  EXPECT_FALSE(platform::tap_create(1, [](std::uint32_t, const Event& e) { return e; }));
}

}  // namespace
}  // namespace pondrel::sim_cli
