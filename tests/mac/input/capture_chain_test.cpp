// The local chain end to end over a simulated desk: pondrel-sim feeds the
// tap, the callback routes, the cursor is hidden, parked and shown on the
// desk, and the items for the peer come out of the route channel; what the
// injection posts for a peer comes back through the tap as an echo and
// stays here, however late the tap reads it.
#include <gtest/gtest.h>

#include <thread>

#include "input/describe.hpp"
#include "input/input_focus.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "mac/input/capture_settings.hpp"
#include "mac/input/event_tap_capture.hpp"
#include "mac/input/inject_thread.hpp"
#include "mac/input/mac_local_pointer.hpp"
#include "platform/cursor.hpp"
#include "platform/sim/input_state.hpp"
#include "sim_cli/cli.hpp"
#include "support/log_capture.hpp"
#include "support/screens.hpp"
#include "support/sim_desk.hpp"
#include "support/wait.hpp"

namespace pondrel::mac::input {
namespace {

using namespace pondrel::input;
using sim_cli::run_cli;

TEST(CaptureChain, CrossingToAPeerAndBackOverTheSimulatedDesk) {
  testing::SimDesk desk;
  ASSERT_EQ(run_cli({"move", "1000", "500"}), 0);

  auto capture = std::make_shared<CaptureContext>();
  ScreenLayout layout;
  layout.screens = {testing::screen_at(ScreenNodeId::local(), "dev-local", 0),
                    testing::screen_at(ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 2, 19877)), "dev-b", 1920)};
  capture->route_state = std::make_shared<RouteStateHandle>(layout, std::make_shared<MacLocalPointer>());
  auto [tx, rx] = channel::make_channel<RouteItem>(0);
  capture->route_sender = std::make_shared<RouteSender>(std::move(tx));
  capture->capturing = true;

  auto session = start_event_tap(capture);
  ASSERT_TRUE(session);
  std::thread loop([&] { platform::tap_run(*session->tap); });

  std::vector<std::string> got;
  auto take = [&] {
    while (auto item = rx.try_recv().item) got.push_back(describe_input_event(item->message));
  };
  ASSERT_EQ(run_cli({"move", "1001", "500"}), 0);
  ASSERT_EQ(run_cli({"move", "5000", "500"}), 0);  // pushed past the edge: the pointer stops at 1919
  EXPECT_TRUE(testing::wait_until([&] {
    take();
    return got.size() >= 2;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"InputFocus device=dev-b source=dev-local x=16 y=500",
                                           "MouseMove dx=16 dy=500"}));
  auto cursor = platform::sim::read_cursor_state();
  EXPECT_TRUE(cursor.hidden[1]);
  EXPECT_EQ(cursor.x, 960);  // parked in the middle of the local screen
  EXPECT_EQ(cursor.y, 540);

  got.clear();
  ASSERT_EQ(run_cli({"move-by", "-2000", "0"}), 0);
  EXPECT_TRUE(testing::wait_until([&] {
    take();
    return !got.empty();
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"InputFocus device=dev-local source=dev-local x=1903 y=500"}));
  EXPECT_TRUE(testing::wait_until([] { return !platform::sim::read_cursor_state().hidden[1]; }));
  EXPECT_EQ(platform::mouse_location().x, 1903);

  // Mouse sharing switched off and on again resets nothing that is local.
  apply_input_capture_settings(*capture, {});
  EXPECT_FALSE(capture->share_mouse);
  EXPECT_FALSE(capture->share_keyboard);

  platform::tap_stop(*session->tap);
  loop.join();
}

// What a peer injects here carries this core's mark back through the tap:
// it stays here and claims nothing, however late the tap reads it (a busy
// machine, a stall), and the user's own input after it claims the focus at
// once.
TEST(CaptureChain, WhatThePeerInjectsComesBackAsEchoAndIsNotRoutedBack) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> ticks;  // the clock moves, then the tick notes the core runs
  };
  const Case cases[] = {
      {"read at once", {}},
      {"read 1.5 s later, the machine busy", std::vector<std::chrono::milliseconds>(15, 100ms)},
      {"read after a stall", {3s, 100ms}},
      {"read a minute later", std::vector<std::chrono::milliseconds>(600, 100ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SimDesk desk;
    ASSERT_EQ(run_cli({"move", "1000", "500"}), 0);
    testing::LogCapture logs;

    // This machine is driven by dev-a, whose screen lies to the left.
    ManualClock clock;
    auto stall = std::make_shared<StallWatch>(clock);
    auto capture = std::make_shared<CaptureContext>();
    capture->echo = std::make_shared<EchoCells>(clock, stall);
    ScreenLayout layout;
    layout.screens = {testing::screen_at(ScreenNodeId::local(), "dev-local", 0),
                      testing::screen_at(ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 2, 19877)), "dev-a", -1920)};
    capture->route_state = std::make_shared<RouteStateHandle>(layout, std::make_shared<MacLocalPointer>(), clock);
    {
      auto locked = capture->route_state->lock();
      ASSERT_TRUE(apply_input_focus(locked.state, wire::InputFocus{"dev-local", 16, 500, "dev-a"}));
    }
    auto [tx, rx] = channel::make_channel<RouteItem>(0);
    capture->route_sender = std::make_shared<RouteSender>(std::move(tx));
    capture->capturing = true;
    auto session = start_event_tap(capture);
    ASSERT_TRUE(session);

    auto [unused_tx, inject_rx] = channel::make_channel<wire::IncomingPeerMessage>(0);
    InputInjector injector(std::move(inject_rx), std::make_shared<InjectionState>(capture->echo, clock, stall),
                           capture->route_state, false);
    const SocketAddr from = SocketAddr::v4(127, 0, 0, 2, 19877);
    // A click at the left edge, a double click, a right click, a wheel
    // step, a key: the click's move at x 3 would otherwise cross to dev-a,
    // and the clicks, the wheel and the key would claim the focus from it.
    const wire::Message messages[] = {wire::MouseMove{3, 500},  wire::MousePress{0},   wire::MouseRelease{0},
                                     wire::MousePress{0},      wire::MouseRelease{0}, wire::MousePress{1},
                                     wire::MouseRelease{1},    wire::Scroll{0, 120},  wire::KeyPress{4},
                                     wire::KeyRelease{4}};
    for (const auto& m : messages) injector.inject({from, "dev-a", m, std::nullopt});
    for (const auto step : c.ticks) {
      clock.advance(step);
      stall->note_running();
    }
    // The tap reads the feed only now, and in order: once the key's release
    // passed as an echo, everything posted before it went through it.
    std::thread loop([&] { platform::tap_run(*session->tap); });
    EXPECT_TRUE(testing::wait_until([&] { return logs.count("reason=self_injected_echo") == 9; },
                                    std::chrono::seconds(15)))
        << logs.text();
    std::vector<std::string> routed;
    while (auto item = rx.try_recv().item) routed.push_back(describe_input_event(item->message));
    EXPECT_EQ(routed, std::vector<std::string>{});
    {
      auto locked = capture->route_state->lock();
      EXPECT_TRUE(locked->active_screen.is_local());
      EXPECT_EQ(locked->source_device, "dev-a");
      EXPECT_TRUE(locked->held_buttons.empty());
      EXPECT_TRUE(locked->held_keys.empty());
    }

    // The user's own key claims this machine back.
    ASSERT_EQ(run_cli({"key", "down", "0"}), 0);
    EXPECT_TRUE(testing::wait_until([&] {
      while (auto item = rx.try_recv().item) routed.push_back(describe_input_event(item->message));
      return !routed.empty();
    }));
    EXPECT_EQ(routed, std::vector<std::string>{"InputFocus device=dev-local source=dev-local x=16 y=500"});

    platform::tap_stop(*session->tap);
    loop.join();
  }
}

}  // namespace
}  // namespace pondrel::mac::input
