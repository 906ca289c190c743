// The desk's posting switch for benchmarks of the input path.
#include <gtest/gtest.h>

#include "platform/displays.hpp"
#include "platform/event_tap.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/input_state.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::platform {
namespace {

// displays.json with one display of the given size per entry, side by side.
void set_displays(std::initializer_list<std::pair<double, double>> sizes) {
  nlohmann::json list = nlohmann::json::array();
  double x = 0;
  for (auto [w, h] : sizes) {
    list.push_back({{"id", list.size() + 1}, {"x", x}, {"y", 0}, {"width", w}, {"height", h}});
    x += w;
  }
  ASSERT_TRUE(sim::write_desk_json("displays.json", {{"displays", list}}));
}

// Free posting, for benchmarks, posts and warps without a trace, and keeps
// the displays last read; switched off, the desk is followed again.
TEST(SimInput, FreePostingRecordsNothingAndKeepsTheDisplays) {
  testing::SimDesk desk;
  set_displays({{1920, 1080}});
  ASSERT_EQ(active_displays().size(), 1u);

  sim::set_input_posting_free(true);
  set_displays({{1920, 1080}, {1440, 900}});
  const auto kept = active_displays();
  Event move;
  move.type = event_type::kMouseMoved;
  move.x = 5;
  move.y = 6;
  EXPECT_EQ(post_event(move), 0);
  sim::set_input_posting_free(false);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(desk / sim::kPostedFile));

  EXPECT_EQ(active_displays().size(), 2u);
  EXPECT_EQ(post_event(move), 0);
  EXPECT_TRUE(std::filesystem::exists(desk / sim::kPostedFile));
}

}  // namespace
}  // namespace pondrel::platform
