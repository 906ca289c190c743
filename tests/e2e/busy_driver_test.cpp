// The desk the user sits at reads its events late, as a busy Mac does (its
// tap's thread waits for the CPU while the system queues the events): a
// star of four desks around A, B right of A, C below it, D left of it, and
// A's desk hands each event to A's tap 400 ms after it came. The user's
// motion is never lost or misplaced for it: a burst that sums to nothing
// leaves each driven pointer where it was; coming home along A's bottom
// row, the pointer stays home while nobody moves; and moves made before the
// pointer came home move it on A by their motion, not through A's far edge.
// A stroke that comes home and goes on across A moves A's pointer with the
// hand, not a tap's lateness behind it. The same holds for a chain A | B | C
// with A 150 ms late.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

// A's user types `code` and lets go while `on` has the pointer; done once
// `on` posted the release: A's tap reads its feed in order, so all that came
// before is through.
void typed_on(Desk& a, Desk& on, const std::string& code) {
  const std::size_t before = posted(on.m, 11).size();
  a.m.sim({"key", "down", code});
  a.m.sim({"key", "up", code});
  ASSERT_TRUE(wait_until([&] { return posted(on.m, 11).size() > before; })) << a.log();
}

// The same while A has the pointer: A's tap took the key once it logs it.
void typed_at_home(Desk& a) {
  const std::string line = "[input:key] release=KeyS ";
  const std::size_t before = a.count(line);
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  ASSERT_TRUE(wait_until([&] { return a.count(line) > before; })) << a.log();
}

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

  void marker(Desk& on, const std::string& code) { typed_on(a, on, code); }
  void local_marker() { typed_at_home(a); }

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

// A chain A | B | C, linked through B alone, A's desk handing each event to
// A's tap 150 ms late: the pointer crosses B onto C, a burst there leaves
// it where it was, and a stroke home across C and B ends on A where the
// hand's motion puts it, with moves made before the return among it.
TEST(BusyDriverChain, TheUsersMotionAloneMovesThePointerAcrossTheChain) {
  Desk a, b, c;
  write_text(a.m.desk / "tap.json", "{\"late_ms\": 150}\n");
  ASSERT_NO_FATAL_FAILURE(start_chain(a, b, c));
  ASSERT_NO_FATAL_FAILURE(arrange(a, {{&b, 1920, 0}, {&c, 3840, 0}}));
  const auto on = [&](Desk& to, const std::vector<std::string>& push, const std::string& where) {
    a.m.sim(push);
    ASSERT_TRUE(wait_until([&] {
      const auto moves = posted(to.m, 5);
      return !moves.empty() && moves.back() == where;
    })) << to.m.sim({"posted"}).stdout_text << a.log();
    ASSERT_TRUE(a.focus_is(to.device_id, a.device_id));
  };
  a.m.sim({"move", "1001", "500"});
  ASSERT_NO_FATAL_FAILURE(on(b, {"move-by", "3000", "0"}, "16,500"));
  ASSERT_NO_FATAL_FAILURE(on(c, {"move-by", "3000", "0"}, "16,500"));
  // To the middle of C's screen (A's motion counts 2.125 times there).
  ASSERT_NO_FATAL_FAILURE(on(c, {"move-by", "400", "0"}, "866,500"));
  {
    SCOPED_TRACE("a burst on C that sums to nothing");
    for (int k = 0; k < 10; ++k) a.m.sim({"move-by", k % 2 == 0 ? "40" : "-40", "0"});
    ASSERT_NO_FATAL_FAILURE(typed_on(a, c, "0"));
    EXPECT_EQ(posted(c.m, 5).back(), "866,500") << c.m.sim({"posted"}).stdout_text << a.log();
    const std::size_t moves = posted(c.m, 5).size();
    ASSERT_NO_FATAL_FAILURE(typed_on(a, c, "0"));
    EXPECT_EQ(posted(c.m, 5).size(), moves) << c.m.sim({"posted"}).stdout_text << a.log();
  }
  {
    SCOPED_TRACE("home across C and B");
    const std::size_t on_b = posted(b.m, 5).size();
    // Seven moves left by 300 (637.5 on C and B): C to 228.5, onto B at
    // 1903, on to 1265.5 and 628, home to A at 1903, where the last two,
    // made before A's tap read the fifth, take it on to 1303.
    for (int k = 0; k < 7; ++k) a.m.sim({"move-by", "-300", "0"});
    ASSERT_TRUE(wait_until([&] { return !cursor_hidden(a.m); })) << a.log();
    ASSERT_NO_FATAL_FAILURE(typed_at_home(a));
    EXPECT_EQ(cursor_position(a.m), (std::pair<double, double>{1303, 500})) << a.log();
    EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
    const auto b_moves = posted(b.m, 5);
    EXPECT_EQ(std::vector<std::string>(b_moves.begin() + static_cast<std::ptrdiff_t>(on_b), b_moves.end()),
              (std::vector<std::string>{"1903,500", "1266,500", "628,500"}))
        << b.m.sim({"posted"}).stdout_text << a.log();
  }
  // Neither driven desk took the pointer for its own user's.
  EXPECT_EQ(b.count("[input:focus] broadcast"), 0u) << b.log();
  EXPECT_EQ(c.count("[input:focus] broadcast"), 0u) << c.log();
  for (Desk* d : {&a, &b, &c}) EXPECT_TRUE(d->stop());
}

// Two desks, B right of A, A's desk handing each event to A's tap 300 ms
// late.
class BusyDriverPair : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(a.m.desk / "tap.json", "{\"late_ms\": 300}\n");
    for (Desk* d : {&a, &b}) ASSERT_NO_FATAL_FAILURE(d->start());
    b.dial(a);
    ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
    ASSERT_NO_FATAL_FAILURE(arrange(a, {{&b, 1920, 0}}));
  }
  void TearDown() override {
    for (Desk* d : {&a, &b}) EXPECT_TRUE(d->stop());
  }

  // A's warps, as "x,y", in the order A's core made them.
  std::vector<std::string> warps() {
    std::vector<std::string> out;
    for (const auto& line : lines_of(a.m.sim({"posted"}).stdout_text)) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.value("kind", "") == "warp")
        out.push_back(fmt::format("{},{}", std::lround(j.value("x", 0.0)), std::lround(j.value("y", 0.0))));
    }
    return out;
  }

  // What A's system made from byte `from` of its feed on, in order: the
  // hand's moves as where they put the pointer, and the moves it reported
  // for warps.
  struct Made {
    bool warp;
    double x, y;
  };
  std::vector<Made> made_since(std::uintmax_t from) {
    std::ifstream in(a.m.desk / "events.jsonl", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<Made> out;
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_object() || j.value("type", 0u) != 5) continue;
      const std::string source = j.value("source", "");
      if (source == "hid" || source == "warp") out.push_back({source == "warp", j.value("x", 0.0), j.value("y", 0.0)});
    }
    return out;
  }

  Desk a, b;
};

// On B, the user makes one stroke of 60 moves of 20 px left, one each 15 ms:
// the first brings the pointer home to x 1903, the rest take it on across
// A. The moves the hand made while A's tap was still to read the first, A
// reads after the return warp, made where the parked pointer drifted: their
// motion is put back once, not with a warp each, and from then on A's
// pointer is where the hand's motion puts it, not a tap's lateness behind.
TEST_F(BusyDriverPair, AStrokeThatComesHomeMovesThePointerWithTheHand) {
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] {
    const auto moves = posted(b.m, 5);
    return !moves.empty() && moves.back() == "16,500";
  })) << b.m.sim({"posted"}).stdout_text << a.log();
  ASSERT_TRUE(a.focus_is(b.device_id, a.device_id));
  const std::size_t warps_before = warps().size();
  const std::uintmax_t feed_before = std::filesystem::file_size(a.m.desk / "events.jsonl");

  const auto stroke = a.m.run(desk_moves_program(), {"60", "15000", "-20", "0", "stroke"});
  ASSERT_TRUE(stroke.status.exited && stroke.status.code == 0) << stroke.stderr_text;
  ASSERT_NO_FATAL_FAILURE(typed_at_home(a));

  const auto all_warps = warps();
  const std::vector<std::string> stroke_warps(all_warps.begin() + static_cast<std::ptrdiff_t>(warps_before),
                                              all_warps.end());
  ASSERT_FALSE(stroke_warps.empty());
  EXPECT_EQ(stroke_warps.front(), "1903,500") << "the return";
  EXPECT_LE(stroke_warps.size(), 3u) << fmt::format("{}", fmt::join(stroke_warps, " "));
  EXPECT_EQ(cursor_position(a.m), (std::pair<double, double>{723, 500})) << a.log();

  // The hand's k-th move (from 1) puts the pointer at 1903 - 20 (k - 1):
  // the first only brings it home. Once the motion of the moves A read
  // after the return has been put back (the last warp took effect: the
  // second, or on a machine so busy that its tap paused among those moves
  // for longer than the put-back waits, the third), every move stands
  // within two moves' motion of that.
  std::vector<std::string> behind;  // for each move after it: "move:px behind the hand"
  int move = 0, warps_seen = 0, first_after = 0;
  bool near = true;
  for (const Made& m : made_since(feed_before)) {
    if (m.warp) {
      ++warps_seen;
      continue;
    }
    ++move;
    if (warps_seen < static_cast<int>(stroke_warps.size())) continue;
    if (first_after == 0) first_after = move;
    const double hand = 1903 - 20.0 * (move - 1);
    behind.push_back(fmt::format("{}:{}", move, m.x - hand));
    near = near && std::abs(m.x - hand) <= 40 && m.y == 500;
  }
  const std::string seen = fmt::format("from move {}: {}", first_after, fmt::join(behind, " "));
  // Which move the put-back comes before depends on how late the tap
  // really is (300 ms, and more on a busy machine): the figure, not a
  // bound. That it comes, once, and leaves nothing behind is the bound.
  std::cout << "[figures] stroke home 300 ms late: " << stroke_warps.size() << " warps; put back before move "
            << first_after << " (0: after the stroke)" << std::endl;
  EXPECT_EQ(move, 60);
  EXPECT_GE(stroke_warps.size(), 2u) << "the motion read after the return was put back";
  EXPECT_TRUE(near) << seen << "\nwarps: " << fmt::format("{}", fmt::join(stroke_warps, " ")) << a.log();
}

}  // namespace
}  // namespace pondrel::e2e
