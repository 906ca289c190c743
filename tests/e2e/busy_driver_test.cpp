// The desk the user sits at reads its events late, as a busy Mac does (its
// tap's thread waits for the CPU while the system queues the events): a
// star of four desks around A, B right of A, C below it, D left of it, and
// A's desk hands each event to A's tap 400 ms after it came. The user's
// motion is never lost or misplaced for it: a burst that sums to nothing
// leaves each driven pointer where it was; coming home along A's bottom
// row, the pointer stays home while nobody moves; and moves made before the
// pointer came home move it on A by their motion, not through A's far edge.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

class BusyDriverStar : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(a.m.desk / "tap.json", "{\"late_ms\": 400}\n");
    for (Desk* d : {&a, &b, &c, &d}) ASSERT_NO_FATAL_FAILURE(d->start());
    for (Desk* d : {&b, &c, &d}) d->dial(a);
    for (Desk* d : {&b, &c, &d}) ASSERT_TRUE(a.sees_online(d->device_id)) << a.log();
    ASSERT_NO_FATAL_FAILURE(arrange(a, {{&b, 1920, 0}, {&c, 0, 1080}, {&d, -1920, 0}}));
  }
  void TearDown() override {
    for (Desk* d : {&a, &b, &c, &d}) EXPECT_TRUE(d->stop());
  }

  // A's user types `code` and lets go; done once `on` posted the release:
  // A's tap reads its feed in order, so all that came before is through.
  void marker(Desk& on, const std::string& code) {
    const std::size_t before = posted(on.m, 11).size();
    a.m.sim({"key", "down", code});
    a.m.sim({"key", "up", code});
    ASSERT_TRUE(wait_until([&] { return posted(on.m, 11).size() > before; })) << a.log();
  }
  // The same while A has the pointer: A's tap took the key once it logs it.
  void local_marker() {
    const std::string line = "[input:key] release=KeyS ";
    const std::size_t before = a.count(line);
    a.m.sim({"key", "down", "1"});
    a.m.sim({"key", "up", "1"});
    ASSERT_TRUE(wait_until([&] { return a.count(line) > before; })) << a.log();
  }

  // The pointer crosses A's edge onto `to` and stands at `where` there.
  void cross(Desk& to, const std::vector<std::string>& push, const std::string& where) {
    const std::size_t before = posted(to.m, 5).size();
    a.m.sim(push);
    ASSERT_TRUE(wait_until([&] {
      const auto moves = posted(to.m, 5);
      return moves.size() > before && moves.back() == where;
    })) << to.m.sim({"posted"}).stdout_text << a.log();
    ASSERT_TRUE(a.focus_is(to.device_id, a.device_id));
  }

  // Ten moves of 40 px, one way and back, as fast as the user makes them:
  // A reads all of them after the parking warps of the first ones.
  void burst(Desk& on, const std::string& code, int dx, int dy) {
    const std::string start = posted(on.m, 5).back();
    for (int k = 0; k < 10; ++k) {
      const int sign = k % 2 == 0 ? 1 : -1;
      a.m.sim({"move-by", std::to_string(sign * dx), std::to_string(sign * dy)});
    }
    ASSERT_NO_FATAL_FAILURE(marker(on, code));
    EXPECT_EQ(posted(on.m, 5).back(), start) << on.m.sim({"posted"}).stdout_text << a.log();
    // Nothing moves it once the user stopped: the warps' echoes, read
    // after the key, move nothing.
    const std::size_t moves = posted(on.m, 5).size();
    ASSERT_NO_FATAL_FAILURE(marker(on, code));
    EXPECT_EQ(posted(on.m, 5).size(), moves) << on.m.sim({"posted"}).stdout_text << a.log();
  }

  void home(const std::vector<std::string>& push) {
    a.m.sim(push);
    ASSERT_TRUE(wait_until([&] { return !cursor_hidden(a.m); })) << a.log();
    ASSERT_TRUE(a.focus_is(a.device_id, a.device_id));
  }

  Desk a, b, c, d;
};

// The user at A, on each screen of the star in turn, as one session: four
// cores take a while to link and arrange.
TEST_F(BusyDriverStar, TheUsersMotionAloneMovesThePointerOnEveryScreen) {
  a.m.sim({"move", "1001", "500"});
  {
    SCOPED_TRACE("moves made before the pointer came home move it on at home");
    ASSERT_NO_FATAL_FAILURE(cross(b, {"move", "5000", "500"}, "16,500"));
    // Five moves left by 300: the first brings the pointer home to x 1903;
    // A reads the other four after that, made where the parked pointer
    // drifted to (x 360, 60, 0, 0), and they take it 1,200 px further
    // left, not out through A's left edge to D.
    for (int k = 0; k < 5; ++k) a.m.sim({"move-by", "-300", "0"});
    ASSERT_TRUE(wait_until([&] { return !cursor_hidden(a.m); })) << a.log();
    ASSERT_NO_FATAL_FAILURE(local_marker());
    EXPECT_EQ(cursor_position(a.m), (std::pair<double, double>{703, 500})) << a.log();
    EXPECT_TRUE(posted(d.m, 5).empty()) << d.m.sim({"posted"}).stdout_text << a.log();
    EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
  }
  {
    SCOPED_TRACE("a burst that sums to nothing leaves B's pointer where it was");
    ASSERT_NO_FATAL_FAILURE(cross(b, {"move-by", "3000", "0"}, "16,500"));
    // To the middle of B's screen (A's motion counts 2.125 times there).
    ASSERT_NO_FATAL_FAILURE(cross(b, {"move-by", "400", "0"}, "866,500"));
    ASSERT_NO_FATAL_FAILURE(burst(b, "0", 40, 0));
  }
  {
    SCOPED_TRACE("home along the bottom row, the pointer stays home while nobody moves");
    // Down to B's bottom row, short of the margin that would carry it on to C.
    ASSERT_NO_FATAL_FAILURE(cross(b, {"move-by", "0", "275"}, "866,1079"));
    ASSERT_NO_FATAL_FAILURE(home({"move-by", "-3000", "0"}));
    // The return warp's echo, read after its window, moves the pointer
    // nowhere, least of all on to C below.
    ASSERT_NO_FATAL_FAILURE(local_marker());
    EXPECT_TRUE(posted(c.m, 5).empty()) << c.m.sim({"posted"}).stdout_text << a.log();
    EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
    EXPECT_FALSE(cursor_hidden(a.m));
    EXPECT_EQ(cursor_position(a.m), (std::pair<double, double>{1903, 1079}));
  }
  {
    SCOPED_TRACE("a burst on C, below A");
    ASSERT_NO_FATAL_FAILURE(cross(c, {"move-by", "0", "3000"}, "1903,16"));
    ASSERT_NO_FATAL_FAILURE(cross(c, {"move-by", "-400", "200"}, "1053,441"));
    ASSERT_NO_FATAL_FAILURE(burst(c, "0", 0, 40));
    ASSERT_NO_FATAL_FAILURE(home({"move-by", "0", "-3000"}));
  }
  {
    SCOPED_TRACE("a burst on D, left of A");
    ASSERT_NO_FATAL_FAILURE(cross(d, {"move-by", "-3000", "0"}, "1903,1063"));
    ASSERT_NO_FATAL_FAILURE(cross(d, {"move-by", "-400", "-200"}, "1053,638"));
    ASSERT_NO_FATAL_FAILURE(burst(d, "0", 40, -40));
  }
  // No driven desk ever took the pointer for its own user's.
  EXPECT_EQ(b.count("[input:focus] broadcast"), 0u) << b.log();
  EXPECT_EQ(c.count("[input:focus] broadcast"), 0u) << c.log();
  EXPECT_EQ(d.count("[input:focus] broadcast"), 0u) << d.log();
}

}  // namespace
}  // namespace pondrel::e2e
