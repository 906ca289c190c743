#include "mac/input/local_cursor.hpp"

#include <gtest/gtest.h>

#include "platform/cursor.hpp"
#include "sim_cli/cli.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::input {
namespace {

platform::DisplayInfo display(double x, double y, double w, double h) {
  platform::DisplayInfo d;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  return d;
}

TEST(VirtualDesktop, UnionOfTheActiveDisplays) {
  struct Case {
    const char* what;
    std::vector<platform::DisplayInfo> displays;
    VirtualDesktopBounds expected;
  };
  const Case cases[] = {
      {"two displays, one above the first's top",
       {display(0, 0, 1440, 900), display(1440, -200, 1920, 1080)},
       {true, 0, -200, 3360, 1100}},
      {"one display", {display(0, 0, 1920, 1080)}, {true, 0, 0, 1920, 1080}},
      {"fractional extents round half away from zero", {display(-0.25, 0, 100.5, 10.25)}, {true, -0.25, 0, 101, 10}},
      {"zero-width displays are skipped", {display(0, 0, 0, 900), display(100, 0, 800, 600)},
       {true, 100, 0, 800, 600}},
      {"every display zero-width", {display(0, 0, 0, 900), display(10, 0, 0, 600)}, {}},
      {"no display", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_virtual_desktop_bounds(c.displays), c.expected) << c.what;
}

TEST(MotionMultiplier, FromTheMouseScalingPreference) {
  auto out = [](int status, std::string text) -> Result<platform::ToolOutput> {
    return platform::ToolOutput{status, std::move(text), ""};
  };
  struct Case {
    Result<platform::ToolOutput> output;
    double multiplier;
  };
  const Case cases[] = {
      {out(0, "1\n"), 1.75},
      {out(0, "0\n"), 1.0},
      {out(0, "5\n"), 4.0},
      {out(0, "-1\n"), 1.0},
      {out(0, "fast\n"), 2.125},
      {out(0, "  0.6875 \n"), 1.515625},
      {out(0, ""), 2.125},
      {out(1, "3\n"), 2.125},
      {fail(ErrorKind::NotFound, "no such tool"), 2.125},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(motion_multiplier_from_scaling(c.output), c.multiplier);
}

TEST(MotionMultiplier, ReadsThePreferenceThroughTheDefaultsTool) {
  testing::SimDesk desk;
  auto read = [] { return platform::run_tool({"/usr/bin/defaults", "read", "-g", "com.apple.mouse.scaling"}); };
  EXPECT_DOUBLE_EQ(motion_multiplier_from_scaling(read()), 2.125);  // not set on this desk
  desk.write("defaults/NSGlobalDomain/com.apple.mouse.scaling", "1\n");
  EXPECT_DOUBLE_EQ(motion_multiplier_from_scaling(read()), 1.75);
}

int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(LocalCursor, HidesAndShowsOnEveryDisplayOnlyOnChange) {
  testing::SimDesk desk;
  ASSERT_EQ(sim_cli::run_cli({"display", "clear"}), 0);
  ASSERT_EQ(sim_cli::run_cli({"display", "add", "0", "0", "1440", "900"}), 0);
  ASSERT_EQ(sim_cli::run_cli({"display", "add", "1440", "0", "1920", "1080"}), 0);
  EXPECT_EQ(active_display_ids(), (std::vector<std::uint32_t>{1, 2}));

  LocalCursor cursor;
  cursor.set_hidden(true);
  cursor.set_hidden(true);
  EXPECT_TRUE(cursor.hidden());
  std::string posted = desk.read("posted.jsonl");
  EXPECT_EQ(count_lines(posted, "\"hide\""), 2) << posted;  // once per display
  EXPECT_NE(desk.read("cursor.json").find("\"2\": true"), std::string::npos);

  cursor.set_hidden(false);
  cursor.set_hidden(false);
  posted = desk.read("posted.jsonl");
  EXPECT_EQ(count_lines(posted, "\"show\""), 2) << posted;
  EXPECT_FALSE(cursor.hidden());
}

TEST(LocalCursor, WarpMovesTheSimulatedPointerAndEchoesIntoTheFeed) {
  testing::SimDesk desk;
  EXPECT_EQ(platform::warp_mouse_cursor_position(300, 400), platform::kCursorOk);
  auto at = platform::mouse_location();
  EXPECT_EQ(at.x, 300);
  EXPECT_EQ(at.y, 400);
  EXPECT_NE(desk.read("posted.jsonl").find("\"warp\""), std::string::npos);
  EXPECT_NE(desk.read("events.jsonl").find("\"source\":\"warp\""), std::string::npos);
  EXPECT_EQ(platform::display_hide_cursor(77), platform::kCursorIllegalArgument);
}

}  // namespace
}  // namespace pondrel::mac::input
