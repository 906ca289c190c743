// Injection over a simulated desk: what the injection thread posts for each
// message a peer sent, read back from the desk's log of posted events.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "input/describe.hpp"
#include "input/route_state.hpp"
#include "mac/input/inject_thread.hpp"
#include "mac/input/own_posts.hpp"
#include "platform/sim/input_state.hpp"
#include "support/log_capture.hpp"
#include "support/screens.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::input {
namespace {

using namespace std::chrono_literals;
using pondrel::input::ScreenLayout;
using pondrel::input::ScreenNode;
using pondrel::input::ScreenNodeId;

std::string type_name(std::uint32_t type) {
  static const std::map<std::uint32_t, std::string> names = {
      {1, "ldown"},   {2, "lup"},   {3, "rdown"},  {4, "rup"},    {5, "moved"},  {6, "ldrag"}, {7, "rdrag"},
      {10, "keydown"}, {11, "keyup"}, {22, "wheel"}, {25, "odown"}, {26, "oup"},   {27, "odrag"}};
  auto it = names.find(type);
  return it == names.end() ? std::to_string(type) : it->second;
}

// The desk's posted log, one short text a line; an event without this
// core's mark says so.
std::vector<std::string> posted(const testing::SimDesk& desk) {
  std::vector<std::string> out;
  std::istringstream in(desk.read(platform::sim::kPostedFile));
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    std::string kind = j.value("kind", "");
    auto num = [](double v) { return fmt::format("{}", v); };
    if (kind == "warp") {
      out.push_back("warp " + num(j["x"]) + "," + num(j["y"]));
    } else if (kind == "event") {
      auto event = platform::sim::event_from_json(j);
      if (!event || !is_own_post(*event)) {
        out.push_back("unmarked " + line);
        continue;
      }
      auto type = j["type"].get<std::uint32_t>();
      auto field = [&](const char* f) { return j["fields"].value(f, std::int64_t{0}); };
      std::string name = type_name(type);
      if (type == 10 || type == 11)
        out.push_back(fmt::format("{} {}", name, field("9")));
      else if (type == 22)
        out.push_back(fmt::format("wheel line={},{} px={},{}", field("11"), field("12"), field("96"), field("97")));
      else if (type == 5 || type == 6 || type == 7 || type == 27)
        out.push_back(fmt::format("{} {},{} d={},{}", name, num(j["x"]), num(j["y"]), field("4"), field("5")));
      else
        out.push_back(fmt::format("{} {},{} button={} click={}", name, num(j["x"]), num(j["y"]), field("3"),
                                  field("1")));
    } else {
      out.push_back(kind);
    }
  }
  return out;
}

struct NoPointer final : pondrel::input::LocalPointer {
  void set_cursor_hidden(bool hidden) override { this->hidden = hidden; }
  int warp(double, double) override { return 0; }
  pondrel::input::Point location() override { return {}; }
  bool hidden = false;
};

const SocketAddr kPeerA = SocketAddr::v4(127, 0, 0, 1, 19877);
const SocketAddr kPeerC = SocketAddr::v4(127, 0, 0, 3, 19877);

class Inject : public ::testing::Test {
 protected:
  Inject() {
    ScreenLayout layout;
    layout.screens = {testing::screen_at(ScreenNodeId::local(), "dev-b", 0), testing::screen_at(ScreenNodeId::peer(kPeerC), "dev-c", 1920)};
    route_state_ = std::make_shared<pondrel::input::RouteStateHandle>(layout, pointer_);
    echo_ = std::make_shared<pondrel::input::EchoCells>(clock_);
    auto [tx, rx] = channel::make_channel<wire::IncomingPeerMessage>(0);
    tx_ = std::move(tx);
    injector_.emplace(std::move(rx), std::make_shared<InjectionState>(echo_, clock_), route_state_, false);
  }
  void send(wire::Message m, const SocketAddr& from = kPeerA, std::optional<std::string> device = "dev-a") {
    wire::IncomingPeerMessage item{from, std::move(device), std::move(m), std::nullopt};
    item.read_since = read_since_;
    ASSERT_TRUE(tx_.try_send(std::move(item)).ok());
  }
  // Everything queued, each item through one step.
  void run() {
    while (injector_->step(0ms) == InputInjector::Step::Injected) {
    }
  }
  void run(wire::Message m) {
    send(std::move(m));
    run();
  }
  std::vector<std::string> take_posted() {
    auto out = posted(desk_);
    std::filesystem::remove(desk_.dir() / platform::sim::kPostedFile);
    return out;
  }

  testing::SimDesk desk_;
  ManualClock clock_;
  std::shared_ptr<NoPointer> pointer_ = std::make_shared<NoPointer>();
  std::shared_ptr<pondrel::input::RouteStateHandle> route_state_;
  std::shared_ptr<pondrel::input::EchoCells> echo_;
  channel::Sender<wire::IncomingPeerMessage> tx_;
  std::optional<InputInjector> injector_;
  // Since when the bytes of what send() hands over may have waited here.
  std::optional<Clock::Instant> read_since_;
};

TEST_F(Inject, ABurstOfMovesIsPostedAsItsNewest) {
  send(wire::MouseMove{10, 10});
  send(wire::MouseMove{20, 10});
  send(wire::MouseMove{30, 15});
  send(wire::KeyPress{4});
  send(wire::MouseMove{40, 15});
  send(wire::MouseMove{99, 99}, kPeerC, "dev-c");  // another peer: not merged into A's move
  run();
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"moved 30,15 d=0,0", "keydown 0", "moved 40,15 d=10,0",
                                                     "moved 99,99 d=59,84"}));
  EXPECT_EQ(injector_->merged_moves(), 2u);
  // Each carries the mark the tap knows this core's posts by: no echo is
  // expected by time or place.
  EXPECT_EQ(echo_->pointer_echo_count(), 0u);
}

TEST_F(Inject, KeysArePostedAsMacCodesAndHeld) {
  testing::LogCapture logs("warn");
  struct Case {
    wire::Message message;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {wire::KeyPress{4}, {"keydown 0"}},       // A
      {wire::KeyPress{225}, {"keydown 56"}},    // Left Shift
      {wire::KeyRelease{4}, {"keyup 0"}},
      {wire::KeyPress{40}, {"keydown 36"}},     // Return
      {wire::KeyPress{50}, {}},                 // no key for the usage
      {wire::KeyPress{70}, {}},                 // Print Screen: no macOS code
  };
  for (const auto& c : cases) {
    run(c.message);
    EXPECT_EQ(take_posted(), c.posted) << pondrel::input::describe_input_event(c.message);
  }
  EXPECT_EQ(injector_->state().injected.snapshot().keys, (std::vector<std::uint32_t>{225, 40}));
  // The failure shows, the keys don't.
  EXPECT_EQ(logs.count("Input simulate error: Could not simulate event"), 1u);
  EXPECT_EQ(logs.lines().size(), 1u);
}

TEST_F(Inject, UnsupportedKeysAreNamedOnlyAtDebug) {
  testing::LogCapture logs("debug");
  run(wire::KeyPress{50});
  run(wire::KeyPress{70});
  EXPECT_TRUE(logs.contains("Ignoring unsupported key code 50"));
  EXPECT_TRUE(logs.contains("[input:inject] unsupported macOS key PrintScreen"));
}

TEST_F(Inject, ButtonsCarryClickCountsAndDragTheMoves) {
  run(wire::MouseMove{100, 100});
  take_posted();
  run(wire::MousePress{0});
  run(wire::MouseRelease{0});
  clock_.advance(300ms);
  run(wire::MousePress{0});
  run(wire::MouseRelease{0});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"ldown 100,100 button=0 click=1", "lup 100,100 button=0 click=1",
                                                     "ldown 100,100 button=0 click=2", "lup 100,100 button=0 click=2"}));

  // Held buttons turn moves into drags of that button.
  clock_.advance(600ms);
  run(wire::MousePress{1});
  run(wire::MouseMove{110, 100});
  run(wire::MouseRelease{1});
  run(wire::MousePress{2});
  run(wire::MouseMove{120, 100});
  run(wire::MouseRelease{2});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"rdown 100,100 button=1 click=1", "rdrag 110,100 d=10,0",
                                                     "rup 110,100 button=1 click=1", "odown 110,100 button=2 click=1",
                                                     "odrag 120,100 d=10,0", "oup 120,100 button=2 click=1"}));

  // Buttons beyond the middle one can't be posted.
  testing::LogCapture logs("warn");
  run(wire::MousePress{4});
  EXPECT_EQ(take_posted(), std::vector<std::string>{});
  EXPECT_TRUE(logs.contains("Input simulate error: Could not simulate event"));
  EXPECT_TRUE(injector_->state().injected.snapshot().buttons.empty());
}

// A press lands where the last injected move put the pointer. Only where
// the system moved the pointer since is it warped back first; the warp's
// echo carries no mark, and is expected where it lands.
TEST_F(Inject, APressWarpsThePointerBackOnlyWhereTheSystemMovedIt) {
  run(wire::MouseMove{100, 100});
  take_posted();
  run(wire::MousePress{0});
  run(wire::MouseRelease{0});
  run(wire::Scroll{0, 120});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"ldown 100,100 button=0 click=1", "lup 100,100 button=0 click=1",
                                                     "wheel line=7,0 px=96,0"}));
  EXPECT_EQ(echo_->pointer_echo_count(), 0u);

  ASSERT_TRUE(platform::sim::update_cursor_state([](platform::sim::CursorState& s) {
    s.x = 400;
    s.y = 300;
  }));
  run(wire::MousePress{0});
  EXPECT_EQ(take_posted(),
            (std::vector<std::string>{"warp 100,100", "moved 100,100 d=0,0", "ldown 100,100 button=0 click=2"}));
  EXPECT_EQ(echo_->pointer_echo_count(), 1u);
  // The tap of a busy machine reads the warp's echo well after its window;
  // made as the warp returned, it is still the warp's, not the user's.
  const auto echo_made = clock_.now();
  clock_.advance(300ms);
  EXPECT_FALSE(echo_->is_pointer_echo(400, 300, echo_made));
  EXPECT_TRUE(echo_->is_pointer_echo(100, 100, echo_made));
}

TEST_F(Inject, ScrollValuesBecomeWheelSteps) {
  struct Case {
    wire::Scroll scroll;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {{0, 120}, {"wheel line=7,0 px=96,0"}},
      {{0, 30}, {"wheel line=7,0 px=96,0"}},
      {{0, -200}, {"wheel line=-14,0 px=-192,0"}},
      {{240, 0}, {"wheel line=0,14 px=0,192"}},
      {{0, 0}, {}},
      {{0, 12000}, {"wheel line=48,0 px=960,0"}},
  };
  for (const auto& c : cases) {
    run(c.scroll);
    EXPECT_EQ(take_posted(), c.posted) << c.scroll.dx << "," << c.scroll.dy;
  }
}

TEST_F(Inject, ASleepingDisplayIsWokenAtMostEveryTwoSeconds) {
  desk_.write("displays.json", R"({"displays":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"asleep":true}]})");
  testing::LogCapture logs("info");
  run(wire::MouseMove{1, 1});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"wake", "moved 1,1 d=0,0"}));
  EXPECT_TRUE(logs.contains("[input:wake] sent macOS native display wake request"));

  desk_.write("displays.json", R"({"displays":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"asleep":true}]})");
  clock_.advance(1900ms);
  run(wire::MouseMove{2, 2});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"moved 2,2 d=1,1"}));
  clock_.advance(100ms);
  run(wire::MouseMove{3, 3});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"wake", "moved 3,3 d=1,1"}));

  // Awake displays are left alone; a refused request still lets the move through.
  run(wire::MouseMove{4, 4});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"moved 4,4 d=1,1"}));
  desk_.write("displays.json",
              R"({"wake_fails":true,"displays":[{"id":1,"x":0,"y":0,"width":1920,"height":1080,"asleep":true}]})");
  clock_.advance(2s);
  run(wire::MouseMove{5, 5});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"moved 5,5 d=1,1"}));
  EXPECT_TRUE(logs.contains("[input:wake] IOPMAssertionDeclareUserActivity failed: -536870212"));
}

TEST_F(Inject, FocusMovingAwayReleasesHeldKeysAndButtonsFirst) {
  testing::LogCapture logs("info");
  run(wire::MouseMove{50, 60});
  run(wire::KeyPress{225});
  run(wire::MousePress{0});
  take_posted();
  run(wire::InputFocus{"dev-c", 10, 20, "dev-a"});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"lup 50,60 button=0 click=1", "keyup 56"}));
  EXPECT_TRUE(logs.contains("[input:reset] release injected input state reason=input_focus mouse_buttons=1 keys=1"));
  EXPECT_TRUE(logs.contains("[input:focus] remote focus device=dev-c source=dev-a pos=(10, 20) applied=true"));
  {
    auto s = route_state_->lock();
    EXPECT_EQ(s->active_screen, ScreenNodeId::peer(kPeerC));
    EXPECT_TRUE(s->cursor_hidden);
  }
  // Nothing is held any more, so a second focus change releases nothing.
  run(wire::InputFocus{"dev-z", 0, 0, std::nullopt});
  EXPECT_EQ(take_posted(), std::vector<std::string>{});
  EXPECT_TRUE(logs.contains("[input:focus] remote focus device=dev-z source=- pos=(0, 0) applied=false"));

  run(wire::ReleaseCursor{});
  EXPECT_TRUE(route_state_->lock()->active_screen.is_local());
  EXPECT_FALSE(pointer_->hidden);
  EXPECT_TRUE(logs.contains("Cursor released back to local"));
}

TEST_F(Inject, APeerThatIsGoneHasWhatItAloneHeldLetGo) {
  testing::LogCapture logs("info");
  run(wire::MouseMove{50, 60});
  run(wire::KeyPress{225});                  // A: Left Shift
  run(wire::MousePress{0});                  // A: the left button
  send(wire::KeyPress{4}, kPeerC, "dev-c");  // C: the A key
  run();
  take_posted();
  auto note = [](const SocketAddr& addr, std::string device, wire::SenderNote n) {
    return wire::IncomingPeerMessage{addr, std::move(device), {}, std::nullopt, n};
  };

  // A's last press was still queued when its link ended: it is posted, then
  // let go with the rest of what A held. C's key stays down.
  send(wire::KeyPress{40});
  ASSERT_TRUE(tx_.try_send(note(kPeerA, "dev-a", wire::SenderNote::LinkEnded)).ok());
  run();
  EXPECT_EQ(take_posted(),
            (std::vector<std::string>{"keydown 36", "lup 50,60 button=0 click=1", "keyup 56", "keyup 36"}));
  EXPECT_TRUE(logs.contains("[input:reset] release injected input state reason=peer_disconnected mouse_buttons=1 keys=2"));
  EXPECT_EQ(injector_->state().injected.snapshot().keys, std::vector<std::uint32_t>{4});
  EXPECT_TRUE(route_state_->lock()->active_screen.is_local());  // the focus is not the link's business

  // A peer deleted here: each of its dropped items says so, which lets go of
  // what it holds once and is quiet after that.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(tx_.try_send(note(kPeerC, "dev-c", wire::SenderNote::DeletedHere)).ok());
  ASSERT_TRUE(tx_.try_send(note(kPeerA, "dev-a", wire::SenderNote::DeletedHere)).ok());
  run();
  EXPECT_EQ(take_posted(), std::vector<std::string>{"keyup 0"});
  EXPECT_EQ(logs.count("reason=peer_deleted"), 1u);
  EXPECT_TRUE(logs.contains("[input:reset] release injected input state reason=peer_deleted mouse_buttons=0 keys=1"));
  EXPECT_TRUE(injector_->state().injected.snapshot().keys.empty());
}

TEST_F(Inject, TheThreadEndsWithTheStopOrTheChannel) {
  {
    CancelSignal stop;
    send(wire::KeyPress{4});
    std::thread t([&] { run_input_injector(*injector_, stop); });
    std::this_thread::sleep_for(50ms);  // asleep in its wait, the channel open
    const auto fired = std::chrono::steady_clock::now();
    stop.fire();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - fired, 1s);  // woken, not timed out
    // The key it pressed is let go as it ends.
    EXPECT_EQ(take_posted(), (std::vector<std::string>{"keydown 0", "keyup 0"}));
  }
  CancelSignal stop;
  send(wire::KeyRelease{4});
  std::thread t([&] { run_input_injector(*injector_, stop); });
  tx_ = {};
  t.join();  // the channel closed
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"keyup 0"}));

  stop.fire();
  run_input_injector(*injector_, stop);  // returns at once
}

TEST_F(Inject, ACoreThatStopsLeavesNothingItPressedDown) {
  testing::LogCapture logs("info");
  run(wire::MouseMove{50, 60});
  run(wire::KeyPress{225});
  send(wire::KeyPress{4}, kPeerC, "dev-c");
  run(wire::MousePress{0});
  take_posted();
  CancelSignal stop;
  stop.fire();
  run_input_injector(*injector_, stop);
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"lup 50,60 button=0 click=1", "keyup 56", "keyup 0"}));
  EXPECT_TRUE(logs.contains(
      "[input:reset] release injected input state reason=injection_stopped mouse_buttons=1 keys=2"));
  EXPECT_TRUE(injector_->state().injected.snapshot().keys.empty());
}

TEST_F(Inject, InputThatWaitedWhileThisMachineDidNotRunPressesNothing) {
  testing::LogCapture logs("info");
  run(wire::MouseMove{50, 60});
  run(wire::KeyPress{225});  // Left Shift, held from before
  run(wire::MousePress{0});  // and the left button
  take_posted();

  // The machine does not run for 20 s; what the peer sent meanwhile comes
  // in one burst as it runs again, read by a read begun before. Nothing
  // goes down; what was down is let go; the pointer is placed and the
  // focus applied.
  read_since_ = clock_.now();
  clock_.advance(20s);
  send(wire::KeyPress{4});
  send(wire::KeyRelease{4});
  send(wire::MouseMove{70, 60});
  send(wire::Scroll{0, 120});
  send(wire::MousePress{1});
  send(wire::MouseRelease{1});
  send(wire::KeyRelease{225});
  send(wire::MouseRelease{0});
  send(wire::InputFocus{"dev-c", 10, 20, "dev-a"});
  run();
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"ldrag 70,60 d=20,0", "keyup 56", "lup 70,60 button=0 click=1"}));
  EXPECT_TRUE(logs.contains("[input:stall] this machine did not run for 20000 ms")) << logs.text();
  EXPECT_EQ(route_state_->lock()->active_screen, ScreenNodeId::peer(kPeerC));
  EXPECT_TRUE(injector_->state().injected.snapshot().keys.empty());
  EXPECT_TRUE(injector_->state().injected.snapshot().buttons.empty());

  // What the user types once the machine runs again is posted as typed,
  // at once: Shift held, then a key, then Shift let go.
  read_since_ = clock_.now();
  clock_.advance(300ms);
  run(wire::KeyPress{225});
  clock_.advance(1500ms);
  run(wire::KeyPress{5});
  run(wire::KeyRelease{5});
  run(wire::KeyRelease{225});
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"keydown 56", "keydown 11", "keyup 11", "keyup 56"}));
}

// The dispatch's way past the channel while the injection thread is idle:
// the fixture's injector with a shortcut opened as run_input_injector does.
class InjectAtOnce : public Inject {
 protected:
  InjectAtOnce() {
    auto [tx, rx] = channel::make_channel<wire::IncomingPeerMessage>(0);
    tx_ = std::move(tx);
    injector_.emplace(std::move(rx), std::make_shared<InjectionState>(echo_, clock_), route_state_, false, shortcut_);
    shortcut_->attach([this](wire::IncomingPeerMessage& item) { return injector_->inject_at_once(item); });
  }
  // As the dispatch hands a message on.
  void dispatch(wire::Message m, const SocketAddr& from = kPeerA, std::optional<std::string> device = "dev-a") {
    wire::IncomingPeerMessage item{from, std::move(device), std::move(m), std::nullopt};
    item.read_since = read_since_;
    ASSERT_EQ(shortcut_->send(tx_, std::move(item), true), channel::SendStatus::Sent);
  }
  std::size_t steps() {
    std::size_t n = 0;
    while (injector_->step(0ms) == InputInjector::Step::Injected) ++n;
    return n;
  }
  std::shared_ptr<InjectShortcut> shortcut_ = std::make_shared<InjectShortcut>();
};

TEST_F(InjectAtOnce, WhatPostsOneEventGoesAtOnceFocusAndNewsOfASenderAreQueued) {
  const auto link_ended = [] {
    wire::IncomingPeerMessage m{kPeerA, "dev-a", {}, std::nullopt, wire::SenderNote::LinkEnded};
    return m;
  };
  struct Case {
    const char* name;
    wire::IncomingPeerMessage item;
    bool at_once;
  };
  const Case cases[] = {
      {"move", {kPeerA, "dev-a", wire::MouseMove{50, 60}, std::nullopt}, true},
      {"button press", {kPeerA, "dev-a", wire::MousePress{0}, std::nullopt}, true},
      {"button release", {kPeerA, "dev-a", wire::MouseRelease{0}, std::nullopt}, true},
      {"scroll", {kPeerA, "dev-a", wire::Scroll{0, 120}, std::nullopt}, true},
      {"key press", {kPeerA, "dev-a", wire::KeyPress{4}, std::nullopt}, true},
      {"key release", {kPeerA, "dev-a", wire::KeyRelease{4}, std::nullopt}, true},
      // These take the route state's lock, which the tap holds while it
      // routes, or post a run of releases.
      {"focus", {kPeerA, "dev-a", wire::InputFocus{"dev-b", 5, 5, "dev-a"}, std::nullopt}, false},
      {"cursor release", {kPeerA, "dev-a", wire::ReleaseCursor{}, std::nullopt}, false},
      {"link ended", link_ended(), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(shortcut_->send(tx_, c.item, true), channel::SendStatus::Sent) << c.name;
    const bool posted_before_any_step = !take_posted().empty();
    EXPECT_EQ(steps(), c.at_once ? 0u : 1u) << c.name;
    if (c.at_once) {
      EXPECT_TRUE(posted_before_any_step) << c.name;
    }
  }
  EXPECT_TRUE(route_state_->lock()->active_screen.is_local());
}

TEST_F(InjectAtOnce, QueuedMessagesGoFirstAndMergeThenTheWayOpensAgain) {
  dispatch(wire::KeyPress{4});  // idle: posted at once
  EXPECT_EQ(take_posted(), std::vector<std::string>{"keydown 0"});
  dispatch(wire::InputFocus{"dev-b", 5, 5, "dev-a"});  // queued
  dispatch(wire::MouseMove{10, 10});                  // behind it
  dispatch(wire::MouseMove{20, 20});                  // merged into
  dispatch(wire::KeyPress{5});
  {
    // The thread busy with what it took out: the dispatch queues.
    auto busy = shortcut_->hold();
    std::thread([&] { dispatch(wire::KeyRelease{5}); }).join();
  }
  EXPECT_EQ(take_posted(), std::vector<std::string>{});
  EXPECT_EQ(steps(), 4u);
  dispatch(wire::MouseMove{30, 20});  // drained: at once again
  EXPECT_EQ(take_posted(), (std::vector<std::string>{"keyup 0", "moved 20,20 d=0,0", "keydown 11", "keyup 11",
                                                     "moved 30,20 d=10,0"}));
  EXPECT_EQ(injector_->merged_moves(), 1u);
}

TEST_F(InjectAtOnce, ADispatchAheadOfTheThreadAfterAStallPressesNothing) {
  dispatch(wire::KeyPress{4});
  EXPECT_EQ(take_posted(), std::vector<std::string>{"keydown 0"});
  // The machine has not run for 5 s: the dispatch runs again first, with
  // what a read begun before brought.
  read_since_ = clock_.now();
  clock_.advance(5s);
  dispatch(wire::KeyPress{5});
  dispatch(wire::KeyRelease{5});
  dispatch(wire::KeyRelease{4});
  EXPECT_EQ(take_posted(), std::vector<std::string>{"keyup 0"});
}

// The real thread beside a dispatch that keeps delivering: every key is
// posted once in its place, and the newest move before each key is posted
// before it.
TEST_F(InjectAtOnce, ADispatchRacingTheThreadKeepsTheOrder) {
  CancelSignal stop;
  std::thread thread([&] { run_input_injector(*injector_, stop); });
  std::vector<std::string> sent;
  for (int i = 1; i <= 121; ++i) {  // the last one a move
    if (i % 6 == 0) {
      dispatch(wire::KeyPress{4});
      sent.push_back("keydown 0");
      dispatch(wire::KeyRelease{4});
      sent.push_back("keyup 0");
    } else {
      dispatch(wire::MouseMove{i, 7});
      sent.push_back(fmt::format("moved {},7", i));
    }
    if (i % 4 == 0) std::this_thread::sleep_for(100us);
  }
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    auto at = injector_->state().pointer_position();
    if (at && at->x == 121) break;
    std::this_thread::sleep_for(2ms);
  }
  stop.fire();
  thread.join();
  const auto got = posted(desk_);

  std::size_t next = 0;
  for (const auto& line : got) {
    const std::string what = line.starts_with("moved") ? line.substr(0, line.find(" d=")) : line;
    while (next < sent.size() && sent[next] != what) {
      const bool merged =
          sent[next].starts_with("moved") && next + 1 < sent.size() && sent[next + 1].starts_with("moved");
      ASSERT_TRUE(merged) << sent[next] << " is missing before " << what;
      ++next;
    }
    ASSERT_LT(next, sent.size()) << what << " posted out of order or twice";
    ++next;
  }
  EXPECT_EQ(next, sent.size());
}

}  // namespace
}  // namespace pondrel::mac::input
