// Two cores on loopback, each on its own desk, paired by a manual connect:
// the pointer pushed across A's right edge lands on B and B posts it; keys
// typed on A are posted on B as macOS key codes; B's posted events, clicks
// and wheel steps included, are echoed into B's own tap and neither come
// back to A nor take the focus; crossing back shows A's cursor. A modifier
// held on A keeps the pointer where it is and is let go on B where it went.
// A core that dies while B holds its keys and buttons leaves nothing held,
// and so does B stopping with them held. Keys typed while B is frozen are
// not posted when it runs again; keys typed once it runs are, as typed.
// Where B's tap reads what B posted well after the post (a busy machine),
// it is still B's own, and so is the echo of the warp a click may need
// first; B's user still takes the pointer back at once. Where A's events
// are stamped by another clock, A's moves at home cost no warp.
#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

class TwoDesks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!a_tap.empty()) write_text(a.m.desk / "tap.json", a_tap + "\n");
    ASSERT_NO_FATAL_FAILURE(a.start());
    if (b_tap_late_ms > 0) write_text(b.m.desk / "tap.json", fmt::format("{{\"late_ms\": {}}}\n", b_tap_late_ms));
    ASSERT_NO_FATAL_FAILURE(b.start());
    a.dial(b);
    ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
    ASSERT_TRUE(b.sees_online(a.device_id)) << b.log();
    // The GUI on A puts B to the right; B takes A's arrangement.
    arrange(a, {{&b, 1920}});
  }
  void TearDown() override {
    if (!a_killed) {
      EXPECT_TRUE(a.stop());
    }
    if (!b_stopped) {
      EXPECT_TRUE(b.stop());
    }
  }
  void cross_to_b() {
    a.m.sim({"move", "1001", "500"});
    a.m.sim({"move", "5000", "500"});
    ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << a.layout_text() << a.log();
    EXPECT_EQ(posted(b.m, 5).front(), "16,500");
    ASSERT_TRUE(a.focus_is(b.device_id, a.device_id));
    ASSERT_TRUE(b.focus_is(b.device_id, a.device_id));
  }

  Desk a, b;
  // How late B's desk hands each event to B's tap (a busy machine).
  int b_tap_late_ms = 0;
  // A's desk's tap.json, when it has one.
  std::string a_tap;
  bool a_killed = false;
  bool b_stopped = false;
};

TEST_F(TwoDesks, PointerAndKeysCrossToTheOtherDeskAndBack) {
  cross_to_b();
  // Further motion on A moves B's pointer (scaled by A's motion multiplier).
  a.m.sim({"move-by", "100", "20"});
  EXPECT_TRUE(wait_until([&] {
    auto moves = posted(b.m, 5);
    return moves.size() >= 2 && moves.back() != "16,500";
  })) << b.m.sim({"posted"}).stdout_text;

  // Keys typed on A are posted on B with their macOS codes.
  a.m.sim({"key", "down", "0"});
  a.m.sim({"key", "up", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 11) == std::vector<std::string>{"0"}; }))
      << b.m.sim({"posted"}).stdout_text << a.log() << b.log();
  EXPECT_EQ(posted(b.m, 10), std::vector<std::string>{"0"});

  // One wheel step and a double click: the wheel's deltas, and click counts
  // 1 and 2. B counts a press within half a second of the one before, by its
  // own clock as it posts them, as a double click. Both presses of a pair
  // come from one command, as from one hand (a process each put them a
  // second apart on a busy machine); B can still post them further apart
  // than that, so pairs are sent until B posted one well inside the
  // interval, and each pair is judged by the times B posted it at.
  a.m.sim({"scroll", "1", "0"});
  std::string gaps;  // per pair: B's time since the pair before, and between the pair's presses
  bool double_click = false;
  for (std::size_t pair = 1; !double_click && pair <= 8; ++pair) {
    if (pair > 1) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(a.m.sim({"click", "left", "2"}).status.code, 0);
    ASSERT_TRUE(wait_until([&] { return clicks(b.m, 2).size() == 2 * pair; })) << b.m.sim({"posted"}).stdout_text;
    const auto at = posted_times(b.m, 1);
    const auto downs = clicks(b.m, 1);
    const auto ups = clicks(b.m, 2);
    ASSERT_EQ(at.size(), 2 * pair);
    ASSERT_EQ(downs.size(), 2 * pair);
    const std::size_t i = 2 * pair - 2;
    const std::int64_t apart = pair == 1 ? 1000 : at[i] - at[i - 1];
    const std::int64_t gap = at[i + 1] - at[i];
    gaps += fmt::format("{}+{} ms ", apart, gap);
    SCOPED_TRACE("B's pairs: " + gaps);
    // Near the interval either count is right; only clear cases are judged.
    if (apart <= 550) continue;
    const std::vector<std::int64_t> pressed{downs[i], downs[i + 1]};
    const std::vector<std::int64_t> released{ups[i], ups[i + 1]};
    if (gap < 450) {
      EXPECT_EQ(pressed, (std::vector<std::int64_t>{1, 2}));
      EXPECT_EQ(released, (std::vector<std::int64_t>{1, 2}));
      double_click = true;
    } else if (gap > 550) {
      EXPECT_EQ(pressed, (std::vector<std::int64_t>{1, 1}));
      EXPECT_EQ(released, (std::vector<std::int64_t>{1, 1}));
    }
  }
  EXPECT_TRUE(double_click) << "B's pairs: " << gaps;
  EXPECT_EQ(wheels(b.m), std::vector<std::string>{"line=7 px=96"});

  // Everything B posted came back through B's tap as its own echo: B routed
  // nothing (no focus claim, no click sent back), A posted nothing, and the
  // focus is still on B, driven from A. A key typed last is the marker:
  // B's tap takes its feed in order, so once that key's echo is seen, the
  // clicks' and the wheel's echoes went through before it.
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  EXPECT_TRUE(b.p.wait_for_stderr("[input:key] release=KeyS local_pass=true reason=self_injected_echo"))
      << b.log();
  EXPECT_EQ(b.log().find("[input:route:dequeue]"), std::string::npos) << b.log();
  EXPECT_TRUE(posted(a.m, 5).empty());
  EXPECT_TRUE(a.focus_is(b.device_id, a.device_id));
  EXPECT_TRUE(b.focus_is(b.device_id, a.device_id));

  // Back across: A's cursor shows again.
  a.m.sim({"move-by", "-400", "0"});
  EXPECT_TRUE(wait_until([&] { return !cursor_hidden(a.m); }));
  EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
}

TEST_F(TwoDesks, ShiftHeldOnAKeepsThePointerAndIsLetGoOnB) {
  // Held while the pointer is on A: pushing against the edge doesn't cross.
  a.m.sim({"key", "down", "56"});
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  EXPECT_TRUE(a.p.wait_for_stderr("[switch:block] local edge=right")) << a.log();
  EXPECT_FALSE(cursor_hidden(a.m));
  a.m.sim({"key", "up", "56"});
  cross_to_b();
  EXPECT_TRUE(posted(b.m, 10).empty());

  // Pressed with the pointer on B: B holds Shift, and the pointer stays on
  // B while it is held, however hard it is pushed back toward A.
  a.m.sim({"key", "down", "56"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"56"}; }))
      << b.m.sim({"posted"}).stdout_text;
  a.m.sim({"move-by", "-3000", "0"});
  EXPECT_TRUE(a.p.wait_for_stderr("[switch:block] 127.0.0.1:" + std::to_string(b.port) + " edge=left"))
      << a.log();
  EXPECT_TRUE(cursor_hidden(a.m));
  EXPECT_TRUE(a.focus_is(b.device_id, a.device_id));

  // Let go on A: B lets go too, and only then does the pointer come back.
  a.m.sim({"key", "up", "56"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 11) == std::vector<std::string>{"56"}; }))
      << b.m.sim({"posted"}).stdout_text;
  a.m.sim({"move-by", "-3000", "0"});
  EXPECT_TRUE(wait_until([&] { return !cursor_hidden(a.m); })) << a.log();
  EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
  // The focus moving back to A finds nothing still held on B.
  EXPECT_TRUE(b.p.wait_for_stderr("[input:reset] release injected input state reason=input_focus "
                                  "mouse_buttons=0 keys=0"))
      << b.log();
  EXPECT_EQ(posted(b.m, 10), std::vector<std::string>{"56"});
  EXPECT_EQ(posted(b.m, 11), std::vector<std::string>{"56"});
}

TEST_F(TwoDesks, WhatADeadCoreHeldOnBIsLetGoAtOnce) {
  cross_to_b();
  a.m.sim({"key", "down", "56"});
  a.m.sim({"button", "down", "left"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"56"} && clicks(b.m, 1).size() == 1; }))
      << b.m.sim({"posted"}).stdout_text << a.log();

  // A's core dies with both still down: its link ends with a reset, long
  // before the idle limit would notice a silent peer.
  ASSERT_TRUE(a.p.send_signal(SIGKILL));
  a_killed = true;
  ASSERT_TRUE(a.p.wait_exit());
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 11) == std::vector<std::string>{"56"} && clicks(b.m, 2).size() == 1; }))
      << b.m.sim({"posted"}).stdout_text << b.log();
  // Tens of milliseconds when quiet, a few seconds on a busy machine (each
  // look at B's desk is a process); a link left to its 8 s idle limit
  // would be later still.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 6s);
  EXPECT_TRUE(b.p.wait_for_stderr("[input:reset] release injected input state reason=peer_disconnected "
                                  "mouse_buttons=1 keys=1"))
      << b.log();
  // Every key and button B posted down, it posted up.
  EXPECT_EQ(posted(b.m, 10), posted(b.m, 11));
  EXPECT_EQ(clicks(b.m, 1).size(), clicks(b.m, 2).size());
}

TEST_F(TwoDesks, BStoppedWithAKeyAndAButtonDownLetsGoOfBoth) {
  cross_to_b();
  a.m.sim({"key", "down", "56"});
  a.m.sim({"button", "down", "left"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"56"} && clicks(b.m, 1).size() == 1; }))
      << b.m.sim({"posted"}).stdout_text << a.log();

  // The user quits B's core while A's Shift and button are down there.
  EXPECT_TRUE(b.stop());
  b_stopped = true;
  EXPECT_EQ(posted(b.m, 11), std::vector<std::string>{"56"}) << b.m.sim({"posted"}).stdout_text << b.log();
  EXPECT_EQ(clicks(b.m, 2).size(), 1u) << b.m.sim({"posted"}).stdout_text;
  EXPECT_NE(b.log().find("[input:reset] release injected input state reason=injection_stopped mouse_buttons=1 keys=1"),
            std::string::npos)
      << b.log();
  a.m.sim({"button", "up", "left"});
  a.m.sim({"key", "up", "56"});
}

TEST_F(TwoDesks, KeysTypedWhileBIsFrozenAreNotPostedWhenItRunsAgain) {
  cross_to_b();
  // Shift goes down on B, then B's core stops running (a machine that
  // hangs or sleeps) while the user on A types on and lets go of Shift.
  a.m.sim({"key", "down", "56"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"56"}; }))
      << b.m.sim({"posted"}).stdout_text << a.log();
  ASSERT_TRUE(b.p.send_signal(SIGSTOP));
  const auto frozen = std::chrono::steady_clock::now();
  // Typed for a second and a half, at least one key: each key is a process
  // or two, and on a busy machine eight of them could outlast the link's
  // 8 s idle limit, which would take the pointer back before Shift is let go.
  std::size_t typed = 0;
  while (typed == 0 || (typed < 8 && std::chrono::steady_clock::now() - frozen < 1500ms)) {
    a.m.sim({"key", "down", "0"});
    a.m.sim({"key", "up", "0"});
    ++typed;
  }
  a.m.sim({"key", "up", "56"});
  // A sent every one of them toward B, which reads none while frozen.
  const std::string to_b = "target_device=Some(\"" + b.device_id + "\") msg=";
  const bool sent = wait_until([&] { return a.count(to_b + "KeyRelease code=225") == 1; });
  // B stays frozen for 3 s in all: well past the 2 s that count as not
  // running, well short of the 8 s after which A gives up the link.
  std::this_thread::sleep_until(frozen + std::chrono::seconds(3));
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(sent) << a.log();
  EXPECT_EQ(a.count(to_b + "KeyPress code=4"), typed) << a.log();

  // Keys typed once B runs again are posted as ever: typed until B posts
  // one (what comes in while B settles is not posted either).
  bool marker = false;
  for (int tries = 0; tries < 10 && !marker; ++tries) {
    a.m.sim({"key", "down", "1"});
    a.m.sim({"key", "up", "1"});
    marker = wait_until([&] { return posted(b.m, 10).back() == "1"; }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(marker) << b.m.sim({"posted"}).stdout_text << b.log();
  EXPECT_TRUE(wait_until([&] {
    const auto ups = posted(b.m, 11);
    return !ups.empty() && ups.back() == "1";
  })) << b.m.sim({"posted"}).stdout_text;
  // Of what was typed during the freeze nothing went down, Shift came up,
  // and nothing came up that wasn't down (a marker's release may come in
  // alone, just as B settles).
  EXPECT_EQ(posted(b.m, 10), (std::vector<std::string>{"56", "1"})) << b.m.sim({"posted"}).stdout_text;
  const auto ups = posted(b.m, 11);
  EXPECT_EQ(ups.empty() ? "" : ups.front(), "56") << b.m.sim({"posted"}).stdout_text;
  EXPECT_EQ(std::count(ups.begin(), ups.end(), "0"), 0) << b.m.sim({"posted"}).stdout_text;
  EXPECT_NE(b.log().find("[input:stall] this machine did not run for"), std::string::npos) << b.log();
  // The link outlived the freeze: the pointer is still on B.
  EXPECT_TRUE(a.focus_is(b.device_id, a.device_id)) << a.log() << b.log();
}

// B's core stops for 3 s and runs again; at once the user on A holds
// Shift, types a key and lets go of both: B posts them all as typed, Shift
// down first (nothing of it waited through the stop).
TEST_F(TwoDesks, KeysTypedAsBRunsAgainArePostedAsTyped) {
  cross_to_b();
  ASSERT_TRUE(b.p.send_signal(SIGSTOP));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(wait_until([&] { return b.count("[input:stall] this machine did not run for") > 0; })) << b.log();
  a.m.sim({"key", "down", "56"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"56"}; }))
      << b.m.sim({"posted"}).stdout_text << b.log();
  a.m.sim({"key", "down", "0"});
  a.m.sim({"key", "up", "0"});
  a.m.sim({"key", "up", "56"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 11) == std::vector<std::string>{"0", "56"}; }))
      << b.m.sim({"posted"}).stdout_text << b.log();
  EXPECT_EQ(posted(b.m, 10), (std::vector<std::string>{"56", "0"}));
}

// B's desk hands each event to B's tap 300 ms after it came, as a busy
// machine does: past the window a warp's echo is expected in, short of a
// stall. What B posts for A's user still comes back as B's own: B claims
// nothing while A drives it, and B's own user takes the pointer at once.
class TwoDesksBBusy : public TwoDesks {
 protected:
  TwoDesksBBusy() { b_tap_late_ms = 300; }
};

TEST_F(TwoDesksBBusy, WhatBPostsIsBsOwnHoweverLateItsTapReadsIt) {
  cross_to_b();
  for (std::size_t k = 2; k <= 4; ++k) {
    a.m.sim({"move-by", "50", "10"});
    ASSERT_TRUE(wait_until([&] { return posted(b.m, 5).size() >= k; })) << b.m.sim({"posted"}).stdout_text;
  }
  a.m.sim({"click", "left", "1"});
  a.m.sim({"scroll", "1", "0"});
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  // B's tap takes its feed in order: once the key's release passed as B's
  // own, every echo before it did too.
  EXPECT_TRUE(b.p.wait_for_stderr("[input:key] release=KeyS local_pass=true reason=self_injected_echo"))
      << b.log();
  EXPECT_EQ(b.count("[input:focus] broadcast"), 0u) << b.log();
  EXPECT_EQ(a.count("[input:focus] remote focus device=" + b.device_id + " source=" + b.device_id), 0u) << a.log();
  EXPECT_TRUE(a.focus_is(b.device_id, a.device_id)) << a.log();

  b.m.sim({"key", "down", "0"});
  b.m.sim({"key", "up", "0"});
  EXPECT_TRUE(a.focus_is(b.device_id, b.device_id)) << a.log() << b.log();
  EXPECT_TRUE(b.focus_is(b.device_id, b.device_id)) << b.log();
}

// Where B's system moved B's pointer since A's last move (a display
// change, a clamp), a click from A warps it back first. That warp's echo,
// read by B's busy tap long after its window, is still B's own: B claims
// nothing in the middle of the click.
TEST_F(TwoDesksBBusy, APressThatWarpsBsPointerBackClaimsNothing) {
  cross_to_b();
  a.m.sim({"move-by", "50", "10"});
  ASSERT_TRUE(wait_until([&] { return posted(b.m, 5).size() >= 2; })) << b.m.sim({"posted"}).stdout_text;
  // B's tap is through with all that, so it reads what comes next 300 ms
  // after it came.
  const std::string own_key = "[input:key] release=KeyS local_pass=true reason=self_injected_echo";
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  ASSERT_TRUE(b.p.wait_for_stderr(own_key)) << b.log();
  // The system moves B's pointer without an event: the desk's cursor file,
  // replaced whole as the desk replaces it.
  auto cursor = nlohmann::json::parse(b.m.sim({"cursor"}).stdout_text);
  cursor["x"] = 700.0;
  cursor["y"] = 700.0;
  write_text(b.m.desk / "cursor.json.new", cursor.dump(2) + "\n");
  std::filesystem::rename(b.m.desk / "cursor.json.new", b.m.desk / "cursor.json");

  a.m.sim({"click", "left", "1"});
  ASSERT_TRUE(wait_until([&] { return clicks(b.m, 2).size() == 1; })) << b.m.sim({"posted"}).stdout_text;
  EXPECT_NE(b.m.sim({"posted"}).stdout_text.find("\"kind\":\"warp\""), std::string::npos);
  // B's tap takes its feed in order: once the key's release passed as B's
  // own, the warp's echo before it did too.
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  EXPECT_TRUE(wait_until([&] { return b.count(own_key) == 2; })) << b.log();
  EXPECT_EQ(b.count("[input:focus] broadcast"), 0u) << b.log();
  EXPECT_TRUE(a.focus_is(b.device_id, a.device_id)) << a.log();
}

// A's system stamps its events by a clock three hours behind the one A's
// core reads (an uptime that stopped while A slept). A's user goes to B
// and back home, then moves on A: as on any machine, those moves cost no
// warp and move the pointer as the hand does.
class TwoDesksAStampsBehind : public TwoDesks {
 protected:
  TwoDesksAStampsBehind() { a_tap = R"({"stamp_offset_ms": -10800000})"; }
};

TEST_F(TwoDesksAStampsBehind, MovesAtHomeAfterAReturnCostNoWarp) {
  auto warps = [&] {
    const std::string text = a.m.sim({"posted"}).stdout_text;
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\"kind\":\"warp\"", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  cross_to_b();
  a.m.sim({"move-by", "-3000", "0"});
  ASSERT_TRUE(a.focus_is(a.device_id, a.device_id)) << a.log();
  ASSERT_TRUE(wait_until([&] { return cursor_position(a.m) == std::pair<double, double>{1903, 500}; })) << a.log();
  const std::size_t before = warps();
  for (int k = 0; k < 10; ++k) a.m.sim({"move-by", "-10", "0"});
  // A's tap takes its feed in order: once it took the key, it took the moves.
  const std::string key = "[input:key] release=KeyS ";
  a.m.sim({"key", "down", "1"});
  a.m.sim({"key", "up", "1"});
  ASSERT_TRUE(wait_until([&] { return a.count(key) == 1; })) << a.log();
  EXPECT_EQ(warps(), before) << a.m.sim({"posted"}).stdout_text;
  EXPECT_EQ(cursor_position(a.m), (std::pair<double, double>{1803, 500})) << a.log();
  EXPECT_TRUE(a.focus_is(a.device_id, a.device_id));
  EXPECT_EQ(a.count("older than a tap can be late"), 1u) << a.log();
}

}  // namespace
}  // namespace pondrel::e2e
