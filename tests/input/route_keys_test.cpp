// Keys, buttons and the wheel follow the pointer; held ones are released
// where they were pressed; the frame's echo, sending and warp failures.
#include <gtest/gtest.h>


#include "input/paste_intent.hpp"
#include "input/route_harness.hpp"
#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;
using testing::button;
using testing::key;
using testing::local_screen;
using testing::peer_addr;
using testing::posted_here;
using testing::RouteHarness;
using testing::screen;
using testing::wheel;

const ScreenNodeId kB = ScreenNodeId::peer(peer_addr(2));
const std::string kTo = "10.0.0.2:19877 ";

// Local screen with peer B to its right, the pointer already on B.
struct OnPeer : RouteHarness {
  OnPeer() : RouteHarness({local_screen(), screen(kB, "dev-b", 1920, 0, 1920, 1080)}) {
    move(1000, 500, 0, 0);
    move(1915, 500, 915, 0);
    items();
    clock.advance(100ms);  // past the parking warp's echo window
  }
  void set_b_online(bool online) {
    with_state([&](InputRouteState& s) { return s.layout.screens[1].online = online; });
  }
};

struct Ev {
  const char* what;
  CapturedEvent event;
  bool pass;
  std::vector<std::string> items;
};

void run(RouteHarness& h, const std::vector<Ev>& events) {
  for (const auto& e : events) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(h.feed(e.event), e.pass);
    EXPECT_EQ(h.items(), e.items);
  }
}

TEST(KeyRoute, KeysButtonsAndWheelGoToTheFocusedPeer) {
  testing::LogCapture logs;
  OnPeer h;
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 2;
  run(h, {
             {"press", key(CaptureKind::KeyDown, KeyName::KeyA), false, {kTo + "KeyPress code=4"}},
             {"auto-repeat", key(CaptureKind::KeyDown, KeyName::KeyA), false, {kTo + "KeyPress code=4"}},
             {"release", key(CaptureKind::KeyUp, KeyName::KeyA), false, {kTo + "KeyRelease code=4"}},
             {"a key without usage stays here but isn't delivered", key(CaptureKind::KeyDown, KeyName::Function),
              false, {}},
             {"back button keeps its number", button(CaptureKind::ButtonDown, MouseButton::other_button(3)), false,
              {kTo + "MousePress button=3"}},
             {"forward button", button(CaptureKind::ButtonDown, MouseButton::other_button(4)), false,
              {kTo + "MousePress button=4"}},
             {"a second press of a held button is ignored",
              button(CaptureKind::ButtonDown, MouseButton::other_button(3)), false, {}},
             {"release back", button(CaptureKind::ButtonUp, MouseButton::other_button(3)), false,
              {kTo + "MouseRelease button=3"}},
             {"release forward", button(CaptureKind::ButtonUp, MouseButton::other_button(4)), false,
              {kTo + "MouseRelease button=4"}},
             {"release without press is forwarded", button(CaptureKind::ButtonUp, MouseButton::right()), false,
              {kTo + "MouseRelease button=1"}},
             {"one wheel step", wheel(-1), false, {kTo + "Scroll dx=0 dy=-120"}},
             {"huge steps saturate", wheel(kHuge, -kHuge), false, {kTo + "Scroll dx=-2147483648 dy=2147483647"}},
         });
  EXPECT_TRUE(logs.contains("[input:key-route] press code=4 target=10.0.0.2:19877 reason=held_key"));
  EXPECT_TRUE(logs.contains("[input:button-route] release button=1 forwarded reason=no_matching_press"));
  EXPECT_TRUE(logs.contains("[input:button-route] duplicate press button=3 ignored target=10.0.0.2:19877"));
}

TEST(KeyRoute, AKeyPressedOnAPeerIsReleasedThereAfterTheFocusMoved) {
  OnPeer h;
  run(h, {{"press on B", key(CaptureKind::KeyDown, KeyName::ShiftLeft), false, {kTo + "KeyPress code=225"}}});
  h.with_state([](InputRouteState& s) {
    release_cursor_to_local(s);  // a received ReleaseCursor
    return 0;
  });
  run(h, {
             {"release follows the press", key(CaptureKind::KeyUp, KeyName::ShiftLeft), false,
              {kTo + "KeyRelease code=225"}},
             {"the next key is local", key(CaptureKind::KeyDown, KeyName::KeyB), true, {}},
         });
}

TEST(KeyRoute, AnUnreachablePeerBlocksInputOnBothSides) {
  testing::LogCapture logs;
  OnPeer h;
  h.set_b_online(false);
  run(h, {
             {"press blocked", key(CaptureKind::KeyDown, KeyName::KeyA), false, {}},
             {"and not remembered: the release is blocked too", key(CaptureKind::KeyUp, KeyName::KeyA), false, {}},
             {"button blocked", button(CaptureKind::ButtonDown, MouseButton::left()), false, {}},
             {"wheel swallowed", wheel(1), false, {}},
         });
  EXPECT_TRUE(h.with_state([](InputRouteState& s) { return s.held_keys.empty() && s.held_buttons.empty(); }));
  EXPECT_TRUE(logs.contains(
      "[input:key-route] press code=4 blocked_local=true reason=peer_unavailable target=none"));
}

// Keystrokes are secrets: every line that names a key or its code stays
// below the default filter.
TEST(KeyRoute, NoKeyReachesTheLogAtTheDefaultLevel) {
  testing::LogCapture logs("warn");
  OnPeer h;
  for (Key k : {Key(KeyName::KeyP), Key(KeyName::Function), Key::unknown(10)}) {
    h.feed(key(CaptureKind::KeyDown, k));
    h.feed(key(CaptureKind::KeyUp, k));
  }
  h.set_b_online(false);
  h.feed(key(CaptureKind::KeyDown, KeyName::KeyW));
  h.ctx.share_keyboard = false;
  h.feed(key(CaptureKind::KeyDown, KeyName::KeyD));
  EXPECT_EQ(logs.text(), "");
}

TEST(KeyRoute, HeldInputIsReleasedOnTheScreenItWentTo) {
  OnPeer h;
  h.feed(key(CaptureKind::KeyDown, KeyName::KeyA));
  h.feed(button(CaptureKind::ButtonDown, MouseButton::left()));
  h.items();
  auto items = h.with_state([](InputRouteState& s) {
    s.held_keys[5] = ScreenNodeId::local();
    return release_held_input(s, "screen_switch");
  });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(describe_input_event(items[0].message), "MouseRelease button=0");
  EXPECT_EQ(describe_input_event(items[1].message), "KeyRelease code=4");
  EXPECT_EQ(items[1].target, peer_addr(2));
  EXPECT_EQ(items[1].target_device, "dev-b");
  EXPECT_TRUE(h.with_state([](InputRouteState& s) { return s.held_keys.empty() && s.held_buttons.empty(); }));
}

TEST(KeyRoute, LocalFocusAndSwitches) {
  testing::LogCapture logs;
  RouteHarness h({local_screen(), screen(kB, "dev-b", 1920, 0, 1920, 1080)});
  h.ctx.share_keyboard = false;
  run(h, {{"keyboard not shared", key(CaptureKind::KeyDown, KeyName::KeyA), true, {}}});
  EXPECT_EQ(logs.count("reason=keyboard_sharing_disabled"), 1u);
  h.ctx.share_keyboard = true;

  // Another machine drives this one: what it injects here comes back
  // through the tap with this core's mark, passes untouched and claims
  // nothing, however late a busy machine reads it.
  h.with_state([](InputRouteState& s) { return s.source_device = "dev-b"; });
  h.clock.advance(1500ms);
  run(h, {{"an injected key's echo", posted_here(key(CaptureKind::KeyDown, KeyName::KeyA)), true, {}},
          {"an injected click's echo", posted_here(button(CaptureKind::ButtonDown, MouseButton::left())), true, {}},
          {"and its release", posted_here(button(CaptureKind::ButtonUp, MouseButton::left())), true, {}},
          {"an injected wheel step's echo", posted_here(wheel(1)), true, {}},
          {"an injected move's echo", posted_here(testing::move_to(1000, 500)), true, {}}});
  EXPECT_TRUE(h.with_state([](InputRouteState& s) { return s.held_keys.empty() && s.held_buttons.empty(); }));
  EXPECT_EQ(logs.count("reason=self_injected_echo"), 4u);

  // The local user takes over.
  run(h, {{"local key reclaims the focus", key(CaptureKind::KeyDown, KeyName::KeyC), true,
           {"* InputFocus device=dev-local source=dev-local x=960 y=540"}},
          {"already focused: nothing more", key(CaptureKind::KeyUp, KeyName::KeyC), true, {}},
          {"wheel while local", wheel(1), true, {}}});
  EXPECT_FALSE(h.cursor_hidden());

  h.ctx.share_mouse = false;
  logs.clear();
  run(h, {{"mouse not shared: moves pass without a word", testing::move_to(1919, 10), true, {}},
          {"buttons too", button(CaptureKind::ButtonDown, MouseButton::left()), true, {}}});
  EXPECT_EQ(logs.text(), "");
}

TEST(KeyRoute, NoLocalNodeMeansNoFocusItems) {
  RouteHarness h({screen(kB, "dev-b", 1920, 0, 1920, 1080)});
  EXPECT_EQ(local_screen_center({}), (Point{960, 540}));
  EXPECT_FALSE(h.with_state([](InputRouteState& s) { return focus_local(s, 1, 1).has_value(); }));
}

TEST(PasteIntent, CommandOrControlWithVOrALeftClick) {
  RouteHarness h({local_screen()});
  auto deadline = [&] { return h.ctx.paste_intent->deadline(); };
  auto expected = static_cast<std::uint64_t>(h.clock.unix_millis()) + 15000;
  h.feed(key(CaptureKind::KeyDown, KeyName::MetaLeft));
  h.feed(key(CaptureKind::KeyDown, KeyName::KeyV));
  EXPECT_EQ(deadline(), expected);
  h.feed(key(CaptureKind::KeyUp, KeyName::KeyV));
  h.feed(key(CaptureKind::KeyUp, KeyName::MetaLeft));
  h.clock.advance(1s);
  h.feed(key(CaptureKind::KeyDown, KeyName::KeyV));
  EXPECT_EQ(deadline(), expected);  // V after Command was released: no note
  h.ctx.share_mouse = false;
  h.feed(button(CaptureKind::ButtonUp, MouseButton::left()));  // noted whatever the switches say
  EXPECT_EQ(deadline(), expected + 1000);
}

TEST(RouteFrame, ASendFailureDisablesSendingButNotTheDecisions) {
  testing::LogCapture logs;
  OnPeer h;
  h.receiver.close();
  EXPECT_FALSE(h.feed(key(CaptureKind::KeyDown, KeyName::KeyA)));
  EXPECT_FALSE(h.feed(key(CaptureKind::KeyUp, KeyName::KeyA)));
  EXPECT_EQ(logs.count("Failed to send input event"), 1u);
}

TEST(RouteFrame, AFailedWarpWithdrawsItsEcho) {
  testing::LogCapture logs;
  RouteHarness h({local_screen(), screen(kB, "dev-b", 1920, 0, 1920, 1080)});
  h.pointer->warp_status = 1001;
  h.move(1000, 500, 0, 0);
  EXPECT_FALSE(h.move(1915, 500, 915, 0));
  EXPECT_EQ(h.ctx.echo->pointer_echo_count(), 0u);
  EXPECT_TRUE(logs.contains("[input:cursor] macOS cursor warp failed status=1001"));
}

// A warp's echo: a move made after the warp, within 1.0 of where it
// landed, at most a window after it returned; each warp's once.
TEST(EchoCells, AWarpsEchoIsTakenWhereItLandsWithinItsWindow) {
  ManualClock clock;
  EchoCells echo(clock);
  { EchoCells::Warp warp(echo, 100, 100); }
  EXPECT_FALSE(echo.is_pointer_echo(102, 100));  // elsewhere: routed, still expected
  EXPECT_TRUE(echo.is_pointer_echo(100.5, 99));
  EXPECT_FALSE(echo.is_pointer_echo(100.5, 99));  // used up

  { EchoCells::Warp warp(echo, 0, 0); }
  { EchoCells::Warp warp(echo, 0, 0); }
  EXPECT_TRUE(echo.is_pointer_echo(0, 0));
  clock.advance(81ms);
  EXPECT_FALSE(echo.is_pointer_echo(0, 0));  // window over: the other's echo expected no more
  EXPECT_EQ(echo.pointer_echo_count(), 0u);

  for (int i = 0; i < 2000; ++i) EchoCells::Warp warp(echo, 0, 0);
  EXPECT_EQ(echo.pointer_echo_count(), EchoCells::kPointerEchoCap);
}

// Each move is judged by when the system made it, however late the tap
// reads it: a warp's echo made in its window is one a second later; the
// user's move made at that point before the warp is not, nor one made
// after the window.
TEST(EchoCells, AMoveIsJudgedByWhenItWasMadeNotRead) {
  ManualClock clock;
  EchoCells echo(clock);
  const auto before = clock.now();
  clock.advance(5ms);
  { EchoCells::Warp warp(echo, 960, 540); }
  const auto echo_made = clock.now() + 1ms;
  clock.advance(1s);
  EXPECT_FALSE(echo.is_pointer_echo(960, 540, before));      // the user's, overtaken by the warp
  EXPECT_TRUE(echo.is_pointer_echo(960, 540, echo_made));    // the warp's own, a second late
  EXPECT_FALSE(echo.is_pointer_echo(960, 540, echo_made));   // taken once

  { EchoCells::Warp warp(echo, 960, 540); }
  EXPECT_FALSE(echo.is_pointer_echo(960, 540, clock.now() + EchoCells::kPointerEchoWindow + 1ms));
  EXPECT_EQ(echo.pointer_echo_count(), 0u);
}

// Where the warp that overwrote a move made at `made` placed the pointer.
std::optional<Point> placed_over(EchoCells& echo, Clock::Instant made) {
  const auto p = echo.placement(made);
  return p.overtaken ? p.overtaken->placed_at : std::nullopt;
}

// Where warps bring no echo (each parking warp after a move of the
// user's), the user's moves made after their windows forget them: what is
// remembered is what a window holds, not the bound.
TEST(EchoCells, WarpsWithoutEchoesAreForgottenAsLaterMovesCome) {
  ManualClock clock;
  EchoCells echo(clock);
  for (int i = 0; i < 2000; ++i) {
    { EchoCells::Warp warp(echo, 960, 540); }
    clock.advance(10ms);
    EXPECT_EQ(echo.placement(clock.now()).overtaken, std::nullopt);
  }
  EXPECT_LE(echo.pointer_echo_count(), static_cast<std::size_t>(EchoCells::kPointerEchoWindow / 10ms) + 1);
}

// Where the latest warp put the pointer, for a move made before it returned.
TEST(EchoCells, AMoveMadeBeforeTheLatestWarpKnowsWhereItPutThePointer) {
  ManualClock clock;
  EchoCells echo(clock);
  const auto first = clock.now();
  EXPECT_EQ(placed_over(echo, first), std::nullopt);  // no warp yet
  clock.advance(1ms);
  { EchoCells::Warp warp(echo, 1903, 500); }
  clock.advance(1ms);
  const auto between = clock.now();
  EXPECT_EQ(placed_over(echo, first), (Point{1903, 500}));
  EXPECT_EQ(placed_over(echo, between), std::nullopt);
  {
    EchoCells::Warp warp(echo, 1603, 500);
    EXPECT_EQ(placed_over(echo, clock.now()), (Point{1603, 500}));  // under way
    clock.advance(1ms);
  }
  EXPECT_EQ(placed_over(echo, between), (Point{1603, 500}));
  {
    EchoCells::Warp warp(echo, 5, 5);
    warp.failed();  // moved nothing
  }
  EXPECT_EQ(placed_over(echo, between), (Point{1603, 500}));
}

// A warp that puts gathered motion back shifts the pointer from where it
// was read to stand: a move made before that reading stands short by the
// shift until the warp took effect; one made after it, before the warp
// took effect, was overwritten by it. A warp took effect once its echo
// came, before it returned too.
TEST(EchoCells, WhatAWarpDidToAMoveDependsOnWhenTheMoveWasMade) {
  using Placement = EchoCells::Placement;
  ManualClock clock;
  EchoCells echo(clock);
  const auto before_return = clock.now();
  clock.advance(1ms);
  std::optional<Placement::Overtaken> by_return;
  {
    EchoCells::Warp warp(echo, 1903, 500);
    by_return = echo.placement(before_return).overtaken;
    clock.advance(1ms);
    EXPECT_TRUE(echo.is_pointer_echo(1903, 500, clock.now()));  // its echo, before it returned
    clock.advance(1ms);
  }
  ASSERT_TRUE(by_return);
  EXPECT_EQ(by_return->placed_at, (Point{1903, 500}));
  const auto after_return = clock.now();
  clock.advance(1ms);
  const auto read_at = clock.now();
  clock.advance(1ms);
  const auto after_reading = clock.now();
  {
    EchoCells::Warp shift(echo, Point{1123, 500}, Point{-380, 0}, read_at);
    clock.advance(1ms);
    EXPECT_EQ(echo.placement(after_return), (Placement{std::nullopt, {-380, 0}}));
    EXPECT_EQ(echo.placement(after_reading), (Placement{Placement::Overtaken{by_return->warp + 1, std::nullopt}, {}}));
  }
  EXPECT_EQ(echo.placement(after_return), (Placement{std::nullopt, {-380, 0}})) << "returned since";
  clock.advance(1ms);
  const auto echo_made = clock.now();
  EXPECT_TRUE(echo.is_pointer_echo(1123, 500, echo_made));
  EXPECT_EQ(echo.placement(echo_made), Placement{}) << "made after it took effect";
}

// A loaded machine can take longer to warp than the echo window, and its
// tap can see the warp's echo before the warp returns: that echo is still
// this machine's own, not input to route.
TEST(EchoCells, AnEchoSeenWhileItsSlowWarpIsUnderWayIsStillAnEcho) {
  ManualClock clock;
  EchoCells echo(clock);
  {
    EchoCells::Warp first(echo, 10, 20);
    clock.advance(300ms);
    EXPECT_TRUE(echo.is_pointer_echo(10, 20));
  }
  {
    EchoCells::Warp second(echo, 10, 20);  // its echo comes after it returned
    clock.advance(300ms);
  }
  // The window runs from the warp's end.
  clock.advance(EchoCells::kPointerEchoWindow - 1ms);
  EXPECT_TRUE(echo.is_pointer_echo(10, 20));

  { EchoCells::Warp quick(echo, 10, 20); }
  clock.advance(EchoCells::kPointerEchoWindow + 1ms);
  EXPECT_FALSE(echo.is_pointer_echo(10, 20));
}

}  // namespace
}  // namespace pondrel::input
