#include "mac/input/event_tap_capture.hpp"
#include "mac/input/capture_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "sim_cli/cli.hpp"
#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"
#include "support/wait.hpp"

namespace pondrel::mac::input {
namespace {

using sim_cli::run_cli;

TEST(CaptureStart, WithoutAccessibilityReportsAndStops) {
  testing::SimDesk desk;
  testing::LogCapture logs;
  ASSERT_EQ(run_cli({"permission", "accessibility", "off"}), 0);
  auto capture = std::make_shared<CaptureContext>();
  auto [tx, rx] = channel::make_channel<pondrel::input::InputCapturePermission>(0);
  capture->set_permission_report(std::move(tx));
  capture->capture_thread_running = true;

  EXPECT_FALSE(start_event_tap(capture));
  EXPECT_FALSE(capture->capture_thread_running);
  auto report = rx.try_recv();
  ASSERT_TRUE(report.item);
  EXPECT_EQ(*report.item, (pondrel::input::InputCapturePermission{false, true}));
  EXPECT_TRUE(logs.contains("[input:capture] macOS permission preflight accessibility=false input_monitoring=true"));
  EXPECT_TRUE(logs.contains(
      "macOS Event Tap permission preflight failed. Enable Accessibility for Pondrel in System Settings."));
}

TEST(CaptureStart, MissingInputMonitoringStillTriesTheTap) {
  testing::SimDesk desk;
  testing::LogCapture logs;
  ASSERT_EQ(run_cli({"permission", "input-monitoring", "off"}), 0);
  auto capture = std::make_shared<CaptureContext>();
  auto session = start_event_tap(capture);
  ASSERT_TRUE(session);
  EXPECT_TRUE(platform::tap_is_enabled(*session->tap));
  EXPECT_TRUE(logs.contains("macOS Input Monitoring is not preflight-granted; trying Event Tap"));
}

// The system disables the tap, with and without telling the callback; the
// callback and the watchdog each turn it back on.
TEST(CaptureTap, DisabledTapIsReEnabled) {
  testing::SimDesk desk;
  testing::LogCapture logs;
  auto capture = std::make_shared<CaptureContext>();
  auto session = start_event_tap(capture);
  ASSERT_TRUE(session);
  std::thread loop([&] { platform::tap_run(*session->tap); });

  ASSERT_EQ(run_cli({"tap", "timeout"}), 0);
  EXPECT_TRUE(testing::wait_until([&] { return logs.contains("disabled by timeout; re-enabling"); }));
  EXPECT_TRUE(platform::tap_is_enabled(*session->tap));

  ASSERT_EQ(run_cli({"tap", "off"}), 0);
  EXPECT_TRUE(testing::wait_until([&] { return !platform::tap_is_enabled(*session->tap); }));
  EXPECT_TRUE(watchdog_pass(*session->tap));
  EXPECT_TRUE(platform::tap_is_enabled(*session->tap));
  EXPECT_FALSE(watchdog_pass(*session->tap));
  EXPECT_EQ(logs.count("[input:capture] macOS Event Tap watchdog re-enabling disabled tap"), 1u);

  platform::tap_stop(*session->tap);
  loop.join();
}

TEST(CaptureCallback, PassesEverythingWhileNotCapturing) {
  TapContext ctx;
  ctx.capture = std::make_shared<CaptureContext>();
  platform::Event move;
  move.type = platform::event_type::kMouseMoved;
  EXPECT_TRUE(event_tap_callback(platform::event_type::kMouseMoved, move, &ctx));
  EXPECT_TRUE(event_tap_callback(platform::event_type::kMouseMoved, move, nullptr));
  EXPECT_TRUE(event_tap_callback(13, move, &ctx));  // a type it doesn't handle
}

TEST(CaptureThread, ASecondStartStartsNothing) {
  testing::LogCapture logs;
  auto capture = std::make_shared<CaptureContext>();
  capture->capture_thread_running = true;
  CaptureThread thread;
  thread.ensure(capture);
  EXPECT_TRUE(logs.contains(
      "[input:capture] capture thread already running capturing=false share_mouse=true share_keyboard=true"));
  EXPECT_EQ(thread.running(), 0);
}

// A thread that gave up is waited for and a new one takes its place; the
// stop ends the tap's run loop and its watchdog and waits for both, and
// after it no start starts anything.
TEST(CaptureThread, ReplacesAThreadThatGaveUpAndEndsWhollyAtTheStop) {
  testing::SimDesk desk;
  testing::LogCapture logs;
  ASSERT_EQ(run_cli({"permission", "accessibility", "off"}), 0);
  auto capture = std::make_shared<CaptureContext>();
  CaptureThread thread;
  thread.ensure(capture);
  ASSERT_TRUE(testing::wait_until([&] { return thread.running() == 0; }));
  EXPECT_FALSE(capture->capture_thread_running);

  ASSERT_EQ(run_cli({"permission", "accessibility", "on"}), 0);
  thread.ensure(capture);
  ASSERT_TRUE(testing::wait_until([&] { return thread.running() == 2; }));  // the tap thread and its watchdog
  EXPECT_TRUE(capture->capture_thread_running);

  thread.stop();
  EXPECT_EQ(thread.running(), 0);
  capture->capture_thread_running = false;
  thread.ensure(capture);
  EXPECT_EQ(thread.running(), 0);
  EXPECT_EQ(logs.count("[input:capture] starting capture thread"), 2u);
}

TEST(CaptureMask, TheFourteenTypes) {
  EXPECT_EQ(capture_event_mask(), (1ull << 1) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 5) | (1ull << 6) |
                                      (1ull << 7) | (1ull << 10) | (1ull << 11) | (1ull << 12) | (1ull << 22) |
                                      (1ull << 25) | (1ull << 26) | (1ull << 27));
}

}  // namespace
}  // namespace pondrel::mac::input
