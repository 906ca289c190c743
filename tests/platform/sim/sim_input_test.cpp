// The desk's posting switch for benchmarks of the input path, what a
// posted event brings back through the tap, and the timers of the tap's run
// loop, and which moves a location read holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cursor.hpp"
#include "platform/displays.hpp"
#include "platform/event_tap.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/input_state.hpp"
#include "support/sim_desk.hpp"
#include "support/wait.hpp"

namespace pondrel::platform {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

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

// A posted event comes back through the tap with the fields it was posted
// with, the source's user data among them; a desk that plays a busy
// machine (tap.json) hands it over no sooner than it says, and one that
// plays a machine whose stamps come from another clock moves its stamp.
TEST(SimInput, APostedEventComesBackWithItsFieldsAndStampAsLateAsTheDeskSays) {
  using steady = std::chrono::steady_clock;
  struct Case {
    int late_ms;
    std::int64_t stamp_offset_ms;
  };
  for (const Case c : {Case{0, 0}, Case{300, 0}, Case{0, -3 * 3600 * 1000}}) {
    SCOPED_TRACE(::testing::Message() << c.late_ms << " ms late, stamps " << c.stamp_offset_ms << " ms off");
    testing::SimDesk desk;
    if (c.late_ms > 0 || c.stamp_offset_ms != 0) {
      ASSERT_TRUE(sim::write_desk_json("tap.json", {{"late_ms", c.late_ms}, {"stamp_offset_ms", c.stamp_offset_ms}}));
    }
    std::mutex mu;
    std::vector<std::pair<Event, steady::time_point>> got;
    auto tap = tap_create(event_mask_bit(event_type::kKeyDown), [&](std::uint32_t, const Event& e) {
      std::lock_guard lock(mu);
      got.emplace_back(e, steady::now());
      return std::optional<Event>(e);
    });
    ASSERT_TRUE(tap);
    tap_enable(*tap, true);
    std::thread loop([&] { tap_run(*tap); });

    Event key;
    key.type = event_type::kKeyDown;
    key.fields = {{event_field::kKeyboardEventKeycode, 0}, {event_field::kEventSourceUserData, 0x5eed}};
    const auto posted_at = steady::now();
    EXPECT_EQ(post_event(key), 0);
    const std::uint64_t stamped =
        nlohmann::json::parse(lines_of(desk.read(sim::kFeedFile)).back()).value("timestamp", std::uint64_t{0});
    EXPECT_TRUE(testing::wait_until([&] {
      std::lock_guard lock(mu);
      return !got.empty();
    }));
    tap_stop(*tap);
    loop.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.integer_field(event_field::kEventSourceUserData), 0x5eed);
    EXPECT_GE(got[0].second - posted_at, std::chrono::milliseconds(c.late_ms));
    // Stamped as it was posted, however late the tap reads it.
    const steady::time_point made{std::chrono::nanoseconds(stamped)};
    EXPECT_GE(made, posted_at);
    EXPECT_GE(got[0].second - made, std::chrono::milliseconds(c.late_ms));
    // As another clock stamps it, none the earlier than 1 (0: no stamp).
    const std::int64_t other = static_cast<std::int64_t>(stamped) + c.stamp_offset_ms * 1'000'000;
    EXPECT_EQ(got[0].first.timestamp, static_cast<std::uint64_t>(std::max<std::int64_t>(other, 1)));
  }
}

// The hand's moves each place the pointer and stamp their event in one
// hold of the desk, as the pondrel-sim CLI's do, while the pointer is read:
// each location says its instant, and holds every move stamped before it
// and none stamped after.
TEST(SimInput, ALocationHoldsTheMovesStampedBeforeItsInstantAndNoOther) {
  testing::SimDesk desk;
  set_displays({{1920, 1080}});
  ASSERT_TRUE(sim::update_cursor_state([](sim::CursorState& s) { s.x = s.y = 0; }));
  constexpr int kMoves = 300;
  std::atomic<bool> done{false};
  std::thread hand([&] {
    for (int i = 1; i <= kMoves; ++i) {
      sim::DeskInputLock lock;
      (void)sim::update_cursor_state([&](sim::CursorState& s) { s.x = i; });
      Event move;
      move.type = event_type::kMouseMoved;
      move.x = i;
      (void)sim::feed_event(move, "hid");
    }
    done = true;
  });
  std::vector<CursorLocation> read;
  while (!done) read.push_back(mouse_location());
  hand.join();
  read.push_back(mouse_location());

  std::vector<std::uint64_t> stamps;  // of the move to x = index + 1
  for (const auto& line : lines_of(desk.read(sim::kFeedFile)))
    stamps.push_back(nlohmann::json::parse(line).value("timestamp", std::uint64_t{0}));
  ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kMoves));
  for (const CursorLocation& at : read) {
    ASSERT_NE(at.timestamp, 0u);
    const auto before = std::lower_bound(stamps.begin(), stamps.end(), at.timestamp) - stamps.begin();
    EXPECT_EQ(at.x, static_cast<double>(before)) << at.timestamp;
  }
}

// A timer of the tap's run loop fires on the loop's thread, between the
// events, in the order of their times, however late the desk hands them
// over: set for between two keys made back to back, it fires between
// them; set again from its callout for after the second, after it.
TEST(SimInput, ATapsTimerFiresOnItsThreadInOrderWithTheEvents) {
  for (const int late_ms : {0, 300}) {
    SCOPED_TRACE(late_ms);
    testing::SimDesk desk;
    if (late_ms > 0) {
      ASSERT_TRUE(sim::write_desk_json("tap.json", {{"late_ms", late_ms}}));
    }
    std::mutex mu;
    std::vector<std::string> seen;
    std::optional<std::thread::id> loop_thread;
    auto note = [&](std::string what) {
      std::lock_guard lock(mu);
      if (std::this_thread::get_id() != loop_thread) what += " off the loop's thread";
      seen.push_back(std::move(what));
    };
    auto tap = tap_create(event_mask_bit(event_type::kKeyDown), [&](std::uint32_t, const Event& e) {
      note("key " + std::to_string(e.integer_field(event_field::kKeyboardEventKeycode)));
      return std::optional<Event>(e);
    });
    ASSERT_TRUE(tap);
    std::shared_ptr<RunLoopTimer> timer;
    std::vector<std::uint64_t> stamps;
    const std::uint64_t late = static_cast<std::uint64_t>(late_ms) * 1'000'000;
    bool again = true;
    timer = tap_add_timer(*tap, [&] {
      note("timer");
      if (std::exchange(again, false)) timer_set_next_fire_date(*timer, stamps[1] + late + 1'000'000);
    });
    tap_enable(*tap, true);

    for (const std::int64_t code : {1, 2}) {
      Event key;
      key.type = event_type::kKeyDown;
      key.fields = {{event_field::kKeyboardEventKeycode, code}};
      EXPECT_EQ(post_event(key), 0);
      stamps.push_back(nlohmann::json::parse(lines_of(desk.read(sim::kFeedFile)).back()).value("timestamp", 0ull));
    }
    timer_set_next_fire_date(*timer, late + (stamps[0] + stamps[1]) / 2);

    std::thread loop([&] {
      {
        std::lock_guard lock(mu);
        loop_thread = std::this_thread::get_id();
      }
      tap_run(*tap);
    });
    EXPECT_TRUE(testing::wait_until([&] {
      std::lock_guard lock(mu);
      return seen.size() >= 4;
    }));
    tap_stop(*tap);
    loop.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"key 1", "timer", "key 2", "timer"}));
  }
}

}  // namespace
}  // namespace pondrel::platform
