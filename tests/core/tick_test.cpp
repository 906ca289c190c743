// The main loop's tick on a clock that moves only when told: the status
// cadence, the GUI session's expiry and the order of the steps.
#include <gtest/gtest.h>

#include "clipboard_traffic/outbound_router.hpp"
#include "common/log_repeats.hpp"
#include "core/core_fixture.hpp"
#include "screen_layout/identity.hpp"
#include "support/log_capture.hpp"

namespace pondrel::core::testing {
namespace {

using core_ipc::GuiSessionHeartbeat;
using core_ipc::SetSharing;
using core_ipc::Shutdown;

constexpr const char* kExpired = "[core] GUI session expired; local share endpoint disabled, relay remains active";

class Tick : public CoreFixture {
 protected:
  const screen_layout::ScreenNode& local() const { return *screen_layout::find_local_node(state->layout.screens); }
};

// A flood of clipboard messages without a route: the first lines are
// written, and the count of the rest comes out on a tick once the window is
// over, though no further drop comes.
TEST_F(Tick, TheCountOfDroppedClipboardLinesIsWrittenOnATick) {
  ::pondrel::testing::LogCapture log("warn");
  start();
  for (std::uint64_t id = 1; id <= 12; ++id)
    clipboard_traffic::route_clipboard_message(*state->clipboard_side.routes, wire::ClipTextEnd{id}, clock.now());
  EXPECT_EQ(log.count("[clip:route] dropping targeted clipboard message without route kind=ClipTextEnd"),
            log::kRepeatBurst);
  run_for(9900ms);
  EXPECT_EQ(log.count("more suppressed"), 0u);
  run_for(100ms);
  EXPECT_EQ(log.count("[clip:route] dropping targeted clipboard message without route kind=ClipTextEnd id=5 ... 7 "
                      "more suppressed"),
            1u)
      << log.text();
}

TEST_F(Tick, StatusIsLookedAtEveryThirdTickAndWrittenWhenChangedOrASecondOld) {
  start();
  std::vector<std::pair<int, std::uint64_t>> writes;  // (tick, sequence)
  std::uint64_t seen = 0;
  auto run_ticks = [&](int from, int to, const std::function<void(int)>& before = {}) {
    for (int tick = from; tick <= to; ++tick) {
      if (before) before(tick);
      run_for(100ms);
      if (auto st = status(); st && st->sequence != seen) writes.emplace_back(tick, seen = st->sequence);
    }
  };
  // Nothing changes: the first write 300 ms after start, then on the first
  // tick a second after the last write, though looks come every third tick.
  run_ticks(1, 25);
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::uint64_t>>{{3, 1}, {13, 2}, {23, 3}}));
  // Something changes on every tick: written at every look, every third
  // tick, no sooner.
  writes.clear();
  run_ticks(26, 32, [&](int tick) { state->recent_events.push("event " + std::to_string(tick)); });
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::uint64_t>>{{26, 4}, {29, 5}, {32, 6}}));
  // A change between two looks waits for the next look; unchanged, the
  // status is written again a second after that write.
  writes.clear();
  run_ticks(33, 46, [&](int tick) {
    if (tick == 33) state->recent_events.push("late event");
  });
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::uint64_t>>{{35, 7}, {45, 8}}));
}

TEST_F(Tick, SilentGuiExpiresAfterFourSecondsOnce) {
  ::pondrel::testing::LogCapture log;
  start();
  write_command("1-1.cmd", GuiSessionHeartbeat{"gui-a"});
  write_command("1-2.cmd", SetSharing{true});
  run_for(100ms);
  ASSERT_TRUE(state->sharing_enabled);
  ASSERT_TRUE(local().online);
  ASSERT_TRUE(local().enabled);

  run_for(3800ms);  // last heartbeat 3.8 s ago
  EXPECT_TRUE(state->gui.attached());
  EXPECT_TRUE(state->sharing_enabled);
  run_for(200ms);  // 4.0 s
  EXPECT_FALSE(state->gui.attached());
  EXPECT_FALSE(state->sharing_enabled);
  EXPECT_FALSE(local().online);
  EXPECT_FALSE(local().enabled);
  run_for(5s);
  EXPECT_EQ(log.count(kExpired), 1u);
  EXPECT_EQ(state->shared_layout->snapshot(), state->layout);
}

TEST_F(Tick, HeartbeatsKeepTheSessionAndNoSessionNeverExpires) {
  ::pondrel::testing::LogCapture log;
  start();
  run_for(10s);
  EXPECT_EQ(log.count(kExpired), 0u);

  for (int i = 0; i < 5; ++i) {
    write_command("hb-" + std::to_string(i) + ".cmd", GuiSessionHeartbeat{"gui-a"});
    run_for(3s);
  }
  EXPECT_TRUE(state->gui.attached());
  EXPECT_EQ(log.count(kExpired), 0u);
  EXPECT_EQ(log.count("[core:ipc] GUI session attached; local endpoint may be shared"), 1u);
}

TEST_F(Tick, ShutdownStopsTheLoopBeforeAnExpiredSessionIsHandled) {
  start();
  write_command("1.cmd", GuiSessionHeartbeat{"gui-a"});
  run_for(100ms);
  clock.advance(5s);
  write_command("2.cmd", Shutdown{});
  EXPECT_EQ(run_tick(*state), LoopControl::Stop);
  EXPECT_TRUE(state->gui.attached());
  EXPECT_TRUE(local().online);
}

TEST_F(Tick, WaitingNetworkEventsAreAppliedInArrivalOrder) {
  ::pondrel::testing::LogCapture log;
  start();
  state->net->event_sender.try_send(peer_link::Listening{19878});
  state->net->event_sender.try_send(peer_link::NetProblem{"Failed to listen on TCP ports 19877-19886", "in use"});
  run_for(100ms);
  auto lines = log.lines();
  auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_NE(at("[core] listening on 19878"), lines.end());
  ASSERT_NE(at("[core] Failed to listen on TCP ports 19877-19886: in use"), lines.end());
  EXPECT_LT(at("listening on"), at("Failed to listen"));
  EXPECT_EQ(state->events.size(), 0u);
}

}  // namespace
}  // namespace pondrel::core::testing
