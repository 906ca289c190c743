// The numbers and bookkeeping behind injection: wheel steps and deltas,
// motion deltas, click counting on an injected clock, held input, the
// paste intent of injected keys, collapsing one peer's moves, and applying
// a focus change to the route state.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "input/click_count.hpp"
#include "input/incoming_coalesce.hpp"
#include "input/inject_math.hpp"
#include "input/inject_paste.hpp"
#include "input/injected_state.hpp"
#include "input/input_focus.hpp"
#include "input/paste_intent.hpp"
#include "route_harness.hpp"
#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;
using wire::IncomingPeerMessage;

TEST(InjectMath, WheelUnitsAndDeltas) {
  struct Case {
    std::int32_t wire;
    std::int64_t steps;
  };
  for (auto c : {Case{0, 0}, Case{120, 1}, Case{30, 1}, Case{-30, -1}, Case{-200, -2}, Case{180, 2},
                 Case{179, 1}, Case{-180, -2}, Case{2147483647, 17895697}, Case{-2147483647 - 1, -17895697}})
    EXPECT_EQ(wheel_units(c.wire), c.steps) << c.wire;

  struct Deltas {
    std::int64_t sx, sy;
    std::optional<WheelDeltas> want;
  };
  for (const auto& c : {Deltas{0, 1, WheelDeltas{96, 0, 7, 0}}, Deltas{0, -2, WheelDeltas{-192, 0, -14, 0}},
                        Deltas{3, 0, WheelDeltas{0, 288, 0, 21}}, Deltas{0, 0, std::nullopt},
                        // Pixels stop at 10 steps, lines at 48.
                        Deltas{0, 50, WheelDeltas{960, 0, 48, 0}}, Deltas{-17895697, 0, WheelDeltas{0, -960, 0, -48}}})
    EXPECT_EQ(wheel_deltas(c.sx, c.sy), c.want) << c.sx << "," << c.sy;
}

TEST(InjectMath, MotionDeltasRoundHalfAwayAndClamp) {
  EXPECT_EQ(motion_delta(10, 12.5), 3);
  EXPECT_EQ(motion_delta(12.5, 10), -3);
  EXPECT_EQ(motion_delta(0, 0.4), 0);
  EXPECT_EQ(motion_delta(-1e12, 1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(motion_delta(1e12, -1e12), std::numeric_limits<std::int32_t>::min());
}

TEST(ClickCount, SameButtonSoonAndCloseCountsUpToThree) {
  ManualClock clock;
  ClickCounter clicks;
  struct Step {
    std::chrono::milliseconds after;
    std::uint8_t button;
    Point at;
    std::int64_t press, release;
  };
  const Step steps[] = {
      {0ms, 0, {100, 100}, 1, 1},     {300ms, 0, {100, 100}, 2, 2}, {300ms, 0, {104, 96}, 3, 3},
      {300ms, 0, {100, 100}, 3, 3},   {600ms, 0, {100, 100}, 1, 1}, {100ms, 0, {107, 100}, 1, 1},
      {100ms, 1, {107, 100}, 1, 1},   {100ms, 0, {107, 100}, 1, 1}, {500ms, 0, {107, 100}, 2, 2},
  };
  int i = 0;
  for (const auto& s : steps) {
    clock.advance(s.after);
    EXPECT_EQ(clicks.press(s.button, s.at, clock.now()), s.press) << "step " << i;
    EXPECT_EQ(clicks.release(s.button), s.release) << "step " << i;
    ++i;
  }
  // A release of another button, or a second release, carries 1.
  clock.advance(100ms);
  EXPECT_EQ(clicks.press(0, {107, 100}, clock.now()), 3);
  EXPECT_EQ(clicks.release(1), 1);
  EXPECT_EQ(clicks.release(0), 1);
}

const InputSender kA{"dev-a", SocketAddr::v4(10, 0, 0, 1, 19877)};
const InputSender kC{"dev-c", SocketAddr::v4(10, 0, 0, 3, 19877)};

TEST(InjectedState, KeysInPressOrderOnceAndButtonsAsASet) {
  InjectedInputState s;
  s.key_pressed(225, kA);
  s.key_pressed(4, kA);
  s.key_pressed(225, kC);
  s.button_pressed(1, kA);
  s.button_pressed(0, kA);
  s.button_pressed(0, kC);
  auto held = s.snapshot();
  EXPECT_EQ(held.keys, (std::vector<std::uint32_t>{225, 4}));
  EXPECT_EQ(held.buttons, (std::vector<std::uint8_t>{0, 1}));
  // A release lets go whoever pressed it.
  s.key_released(225);
  s.button_released(1);
  held = s.take_all();
  EXPECT_EQ(held.keys, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(held.buttons, (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(s.snapshot().keys.empty());
  EXPECT_TRUE(s.snapshot().buttons.empty());
}

TEST(InjectedState, AGoneSenderLetsGoOfWhatOnlyItHolds) {
  // A holds Left Shift, the A key and both buttons; C holds the A key and
  // the left button too, and Return.
  auto pressed = [] {
    auto s = std::make_unique<InjectedInputState>();
    s->key_pressed(225, kA);
    s->key_pressed(4, kA);
    s->key_pressed(4, kC);
    s->key_pressed(40, kC);
    s->button_pressed(0, kA);
    s->button_pressed(1, kA);
    s->button_pressed(0, kC);
    return s;
  };
  using Held = InjectedInputState::Held;
  struct Case {
    const char* name;
    InputSender gone;
    Held let_go, still_held;
  };
  const Case cases[] = {
      {"A", kA, {{1}, {225}}, {{0}, {4, 40}}},
      {"C", kC, {{}, {40}}, {{0, 1}, {225, 4}}},
      {"A back from another port", {"dev-a", SocketAddr::v4(10, 0, 0, 1, 5555)}, {{1}, {225}}, {{0}, {4, 40}}},
      {"A's address, no device id", {std::nullopt, kA.addr}, {{1}, {225}}, {{0}, {4, 40}}},
      {"another device at A's address", {"dev-z", kA.addr}, {}, {{0, 1}, {225, 4, 40}}},
      {"a sender that pressed nothing", {"dev-q", SocketAddr::v4(10, 0, 0, 9, 19877)}, {}, {{0, 1}, {225, 4, 40}}},
  };
  for (const auto& c : cases) {
    auto s = pressed();
    auto held = s->take_held_for(c.gone);
    EXPECT_EQ(held.buttons, c.let_go.buttons) << c.name;
    EXPECT_EQ(held.keys, c.let_go.keys) << c.name;
    auto left = s->snapshot();
    EXPECT_EQ(left.buttons, c.still_held.buttons) << c.name;
    EXPECT_EQ(left.keys, c.still_held.keys) << c.name;
  }

  // Once A is gone, what it shared with C is C's alone: C going lets go of it.
  auto s = pressed();
  s->take_held_for(kA);
  auto held = s->take_held_for(kC);
  EXPECT_EQ(held.buttons, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(held.keys, (std::vector<std::uint32_t>{4, 40}));
  // What A let go of by itself is not let go of again.
  s = pressed();
  s->key_released(225);
  s->button_released(1);
  held = s->take_held_for(kA);
  EXPECT_TRUE(held.buttons.empty());
  EXPECT_TRUE(held.keys.empty());
}

// Senders are named by the messages that carry them, and a relayed one can
// name any: each key and button keeps a bounded list of its holders.
TEST(InjectedState, EachKeyAndButtonKeepsABoundedListOfHolders) {
  InjectedInputState s;
  const auto sender = [](int i) {
    return InputSender{"dev-" + std::to_string(i), SocketAddr::v4(10, 1, static_cast<std::uint8_t>(i / 256),
                                                                  static_cast<std::uint8_t>(i % 256), 19877)};
  };
  constexpr int kSenders = 1000;
  for (int i = 0; i < kSenders; ++i) {
    s.key_pressed(4, sender(i));
    s.button_pressed(0, sender(i));
  }
  // The newest holders keep it held; the oldest were forgotten, and each of
  // the kept ones alone no longer lets it go.
  const int kept = static_cast<int>(InjectedInputState::kMaxHolders);
  EXPECT_TRUE(s.take_held_for(sender(0)).keys.empty());
  for (int i = kSenders - kept; i < kSenders - 1; ++i) {
    auto held = s.take_held_for(sender(i));
    EXPECT_TRUE(held.keys.empty() && held.buttons.empty()) << i;
  }
  auto held = s.take_held_for(sender(kSenders - 1));
  EXPECT_EQ(held.keys, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(held.buttons, (std::vector<std::uint8_t>{0}));
}

TEST(InjectedPaste, ModifierThenVOrALeftClick) {
  struct Case {
    const char* name;
    std::vector<wire::Message> messages;
    bool noted;
  };
  const Case cases[] = {
      {"left shift + V", {wire::KeyPress{225}, wire::KeyPress{25}}, true},
      {"left control + V", {wire::KeyPress{224}, wire::KeyPress{25}}, true},
      {"left command + V", {wire::KeyPress{227}, wire::KeyPress{25}}, true},
      {"right command + V", {wire::KeyPress{231}, wire::KeyPress{25}}, true},
      {"right control + V", {wire::KeyPress{228}, wire::KeyPress{25}}, false},
      {"right shift + V", {wire::KeyPress{229}, wire::KeyPress{25}}, false},
      {"V alone", {wire::KeyPress{25}}, false},
      {"modifier let go first", {wire::KeyPress{227}, wire::KeyRelease{227}, wire::KeyPress{25}}, false},
      {"left click", {wire::MouseRelease{0}}, true},
      {"right click", {wire::MouseRelease{1}}, false},
  };
  ManualClock clock(2'000'000'000'000);
  for (const auto& c : cases) {
    InjectedPasteTracker tracker;
    PasteIntent intent;
    bool noted = false;
    for (const auto& m : c.messages) noted = tracker.observe(m, &intent, clock) || noted;
    EXPECT_EQ(noted, c.noted) << c.name;
    EXPECT_EQ(intent.deadline(), c.noted ? 2'000'000'015'000u : 0u) << c.name;
  }
}

IncomingPeerMessage from(std::uint8_t last, std::optional<std::string> device, wire::Message m,
                         std::optional<std::uint32_t> frame = std::nullopt) {
  return {SocketAddr::v4(10, 0, 0, last, 19877), std::move(device), std::move(m), frame};
}

TEST(IncomingCoalesce, PeerMatchesByDeviceIdElseAddress) {
  EXPECT_TRUE(peer_matches(from(1, "a", wire::MouseMove{}), from(2, "a", wire::MouseMove{})));
  EXPECT_FALSE(peer_matches(from(1, "a", wire::MouseMove{}), from(1, "b", wire::MouseMove{})));
  EXPECT_TRUE(peer_matches(from(1, std::nullopt, wire::MouseMove{}), from(1, "b", wire::MouseMove{})));
  EXPECT_FALSE(peer_matches(from(1, std::nullopt, wire::MouseMove{}), from(2, std::nullopt, wire::MouseMove{})));
}

// Runs one merge of `first` over `pending` and `channel`; returns the kept
// item's text, the pending queue's texts afterwards and the drop count.
struct MergeRun {
  std::string kept;
  std::vector<std::string> pending;
  std::vector<std::string> channel_left;
  std::size_t dropped;
};
std::string text_of(const IncomingPeerMessage& m) {
  return m.addr.to_string().substr(7, 1) + ":" + describe_input_event(m.message);
}
MergeRun run_merge(IncomingPeerMessage first, std::deque<IncomingPeerMessage> pending,
                   std::deque<IncomingPeerMessage> channel, bool trace = false) {
  MergeRun out;
  out.dropped = merge_incoming_moves(
      first, pending,
      [&]() -> std::optional<IncomingPeerMessage> {
        if (channel.empty()) return std::nullopt;
        auto m = std::move(channel.front());
        channel.pop_front();
        return m;
      },
      trace, kInjectStages);
  out.kept = text_of(first);
  for (const auto& p : pending) out.pending.push_back(text_of(p));
  for (const auto& p : channel) out.channel_left.push_back(text_of(p));
  return out;
}

TEST(IncomingCoalesce, MovesOfOneSenderCollapseAndNothingOvertakes) {
  auto mv = [](std::uint8_t peer, std::int32_t x) { return from(peer, std::nullopt, wire::MouseMove{x, 0}); };
  auto key = [](std::uint8_t peer) { return from(peer, std::nullopt, wire::KeyPress{4}); };

  // Three moves then a key press, all in the channel: the last move, and the key waits in pending.
  auto r = run_merge(mv(1, 1), {}, {mv(1, 2), mv(1, 3), key(1), mv(1, 4)});
  EXPECT_EQ(r.kept, "1:MouseMove dx=3 dy=0");
  EXPECT_EQ(r.pending, (std::vector<std::string>{"1:KeyPress code=4"}));
  EXPECT_EQ(r.channel_left, (std::vector<std::string>{"1:MouseMove dx=4 dy=0"}));
  EXPECT_EQ(r.dropped, 2u);

  // Another peer's move stops the merge.
  r = run_merge(mv(1, 1), {}, {mv(2, 9), mv(1, 2)});
  EXPECT_EQ(r.kept, "1:MouseMove dx=1 dy=0");
  EXPECT_EQ(r.pending, (std::vector<std::string>{"2:MouseMove dx=9 dy=0"}));
  EXPECT_EQ(r.dropped, 0u);

  // Pending moves first; a pending key press keeps the channel's moves behind it.
  r = run_merge(mv(1, 1), {mv(1, 2), key(1)}, {mv(1, 3)});
  EXPECT_EQ(r.kept, "1:MouseMove dx=2 dy=0");
  EXPECT_EQ(r.pending, (std::vector<std::string>{"1:KeyPress code=4"}));
  EXPECT_EQ(r.channel_left, (std::vector<std::string>{"1:MouseMove dx=3 dy=0"}));

  // Only moves are merged.
  r = run_merge(key(1), {}, {mv(1, 3)});
  EXPECT_EQ(r.kept, "1:KeyPress code=4");
  EXPECT_EQ(r.channel_left.size(), 1u);
}

TEST(IncomingCoalesce, TraceLinesNameTheStageAndFrames) {
  testing::LogCapture logs("info");
  IncomingPeerMessage first = from(1, "dev-a", wire::MouseMove{1, 1}, 7);
  run_merge(first, {from(1, "dev-a", wire::MouseMove{2, 2})}, {from(1, "dev-a", wire::MouseMove{3, 3}, 9)}, true);
  EXPECT_TRUE(logs.contains("[input:incoming:coalesce] addr=10.0.0.1:19877 device=dev-a source=inject-pending "
                            "dropped_frame=7 dropped=MouseMove(1, 1) kept_frame=- kept=MouseMove(2, 2)"));
  EXPECT_TRUE(logs.contains("source=inject-try_recv dropped_frame=- dropped=MouseMove(2, 2) kept_frame=9 "
                            "kept=MouseMove(3, 3)"));
  logs.clear();
  run_merge(first, {from(1, "dev-a", wire::MouseMove{2, 2})}, {}, false);
  EXPECT_EQ(logs.text(), "");
}

struct FocusFixture {
  FocusFixture() {
    layout.screens = {testing::local_screen(),
                      testing::screen(ScreenNodeId::peer(testing::peer_addr(2)), "dev-b", 1920, 0, 3840, 2160, 2000),
                      testing::screen(ScreenNodeId::peer(testing::peer_addr(3)), "dev-c", -1920, 0, 1920, 1080, 1000,
                                      false)};
    handle = std::make_shared<RouteStateHandle>(layout, pointer);
  }
  ScreenLayout layout;
  std::shared_ptr<testing::RecordingPointer> pointer = std::make_shared<testing::RecordingPointer>();
  std::shared_ptr<RouteStateHandle> handle;
};

TEST(InputFocus, APeerScreenBecomesActiveAtTheScaledPosition) {
  FocusFixture f;
  testing::LogCapture logs("info");
  auto s = f.handle->lock();
  EXPECT_TRUE(apply_input_focus(s.state, wire::InputFocus{"dev-b", 3839, 1080, "dev-a"}));
  EXPECT_EQ(s->active_screen, ScreenNodeId::peer(testing::peer_addr(2)));
  EXPECT_EQ(s->active_device, "dev-b");
  EXPECT_EQ(s->source_device, "dev-a");
  ASSERT_TRUE(s->remote_pos);
  EXPECT_DOUBLE_EQ(s->remote_pos->x, 1920 + 1919);  // a 2x screen is half as wide in the layout
  EXPECT_NEAR(s->remote_pos->y, 540, 0.5);
  EXPECT_EQ(s->park_pos, (Point{960, 540}));
  EXPECT_EQ(s->last_local_pos, (Point{960, 540}));
  EXPECT_TRUE(s->cursor_hidden);
  EXPECT_TRUE(logs.contains("[input:focus] active_device=dev-b screen=10.0.0.2:19877"));
}

TEST(InputFocus, LocalDeviceResetsAndUnknownOrOfflineIsRefused) {
  FocusFixture f;
  auto s = f.handle->lock();
  ASSERT_TRUE(apply_input_focus(s.state, wire::InputFocus{"dev-b", 5, 5, std::nullopt}));
  EXPECT_EQ(s->source_device, "dev-b");  // no source: the device itself

  EXPECT_TRUE(apply_input_focus(s.state, wire::InputFocus{"dev-local", 100, 200, "  "}));
  EXPECT_TRUE(s->active_screen.is_local());
  EXPECT_EQ(s->source_device, "dev-local");  // a blank source counts as none
  EXPECT_EQ(s->last_local_pos, (Point{100, 200}));
  EXPECT_FALSE(s->cursor_hidden);
  EXPECT_FALSE(s->remote_pos);

  testing::LogCapture logs("info");
  EXPECT_FALSE(apply_input_focus(s.state, wire::InputFocus{"dev-c", 0, 0, "dev-a"}));  // offline
  EXPECT_FALSE(apply_input_focus(s.state, wire::InputFocus{"dev-z", 0, 0, "dev-a"}));
  EXPECT_TRUE(s->active_screen.is_local());
  EXPECT_TRUE(logs.contains("[input:focus] device=dev-z unavailable in current layout"));
}

TEST(InputFocus, ReleaseCursorShowsTheCursorAndGoesLocal) {
  FocusFixture f;
  {
    auto s = f.handle->lock();
    apply_input_focus(s.state, wire::InputFocus{"dev-b", 5, 5, "dev-a"});
  }
  handle_release_cursor(*f.handle);
  auto s = f.handle->lock();
  EXPECT_TRUE(s->active_screen.is_local());
  EXPECT_FALSE(s->cursor_hidden);
  EXPECT_EQ(f.pointer->hides, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace pondrel::input
