// The outbound route thread: runs of moves toward one target collapse into
// the newest, nothing overtakes, targets never mix, and focus items reach
// every connected peer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "input/describe.hpp"
#include "input/route_sender.hpp"
#include "input/route_thread.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;

SocketAddr peer(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

// Records every delivery as "<how> <address> <message>".
struct Recorder {
  std::vector<std::string> got;  // read once the router's thread is joined
  std::atomic<std::size_t> deliveries{0};
  std::vector<SocketAddr> peers{peer(2), peer(3)};
  // Screens that no link reaches.
  std::vector<std::pair<SocketAddr, std::string>> beyond;
  bool moves_at_once = true;  // false: as for a move that travels enveloped
  void note(std::string line) {
    got.push_back(std::move(line));
    ++deliveries;
  }
  RouteDelivery delivery() {
    return {
        [this](const SocketAddr& a, const std::optional<std::string>& dev, const wire::Message& m) {
          note("route " + a.to_string() + " " + dev.value_or("-") + " " + describe_input_event(m));
        },
        [this] { return peers; },
        [this](const SocketAddr& a, const wire::Message& m) {
          note("enqueue " + a.to_string() + " " + describe_input_event(m));
        },
        [this](const wire::Message& m) { note("broadcast " + describe_input_event(m)); },
        [this](const SocketAddr& a, const std::optional<std::string>&, const wire::Message& m) {
          if (!moves_at_once) return false;
          note("at once " + a.to_string() + " " + describe_input_event(m));
          return true;
        },
        [this] { return beyond; },
    };
  }
};

struct Fixture {
  explicit Fixture(bool trace = false) {
    auto [tx, rx] = channel::make_channel<RouteItem>(0);
    sender = std::move(tx);
    router.emplace(std::move(rx), rec.delivery(), trace);
  }
  void send(std::optional<std::uint8_t> to, wire::Message m, std::optional<std::string> device = std::nullopt) {
    std::optional<SocketAddr> target;
    if (to) target = peer(*to);
    ASSERT_TRUE(sender.try_send(RouteItem{target, device, std::move(m)}).ok());
  }
  void drain() {
    while (router->step(0ms) == InputRouter::Step::Delivered) {
    }
  }
  Recorder rec;
  channel::Sender<RouteItem> sender;
  std::optional<InputRouter> router;
};

TEST(RouteThread, FiveMovesToOnePeerLeaveAsTheFifth) {
  testing::LogCapture logs("info");
  Fixture f(true);
  for (int i = 1; i <= 5; ++i) f.send(2, wire::MouseMove{i, i * 10}, "dev-b");
  f.drain();
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{"route 10.0.0.2:19877 dev-b MouseMove dx=5 dy=50"}));
  EXPECT_EQ(f.router->stats().merged_moves, 4u);
  EXPECT_EQ(logs.count("[input:route:coalesce]"), 4u);
  EXPECT_TRUE(logs.contains(
      "[input:route:coalesce] target=Some(10.0.0.2:19877) target_device=Some(\"dev-b\") dropped=MouseMove(1, 10) "
      "kept=MouseMove(2, 20)"));
  EXPECT_TRUE(logs.contains(
      "[input:route:dequeue] target=Some(10.0.0.2:19877) target_device=Some(\"dev-b\") msg=MouseMove dx=5 dy=50"));
}

TEST(RouteThread, OrderIsKeptAcrossKindsAndTargets) {
  Fixture f;
  f.send(2, wire::MouseMove{1, 1});
  f.send(2, wire::KeyPress{4});
  f.send(2, wire::MouseMove{2, 2});
  f.send(3, wire::MouseMove{7, 7});
  f.send(2, wire::MouseMove{3, 3});
  f.send(2, wire::MouseMove{4, 4}, "dev-b");  // another target device is another target
  f.drain();
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{
                           "route 10.0.0.2:19877 - MouseMove dx=1 dy=1",
                           "route 10.0.0.2:19877 - KeyPress code=4",
                           "route 10.0.0.2:19877 - MouseMove dx=2 dy=2",
                           "route 10.0.0.3:19877 - MouseMove dx=7 dy=7",
                           "route 10.0.0.2:19877 - MouseMove dx=3 dy=3",
                           "route 10.0.0.2:19877 dev-b MouseMove dx=4 dy=4",
                       }));
  EXPECT_EQ(f.router->stats().merged_moves, 0u);
}

TEST(RouteThread, UntargetedInputGoesToEveryPeerOtherMessagesAreBroadcast) {
  Fixture f;
  f.send(std::nullopt, wire::InputFocus{"dev-b", 1, 2, "dev-a"});
  f.send(std::nullopt, wire::ReleaseCursor{});
  f.send(std::nullopt, wire::Heartbeat{});
  f.drain();
  f.rec.peers = {};  // the peers of the moment, not of the start
  f.send(std::nullopt, wire::InputFocus{"dev-a", 0, 0, "dev-a"});
  f.drain();
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{
                           "enqueue 10.0.0.2:19877 InputFocus device=dev-b source=dev-a x=1 y=2",
                           "enqueue 10.0.0.3:19877 InputFocus device=dev-b source=dev-a x=1 y=2",
                           "broadcast ReleaseCursor",
                           "broadcast Heartbeat",
                       }));
}

// A focus change reaches the desks the pointer may have been on through
// another core too, each in an envelope for it; what goes to one peer, and
// what isn't input, goes nowhere else.
TEST(RouteThread, InputForEveryPeerAlsoReachesTheScreensNoLinkReaches) {
  Fixture f;
  f.rec.beyond = {{peer(7), "dev-far"}, {peer(8), "dev-farther"}};
  f.send(std::nullopt, wire::InputFocus{"dev-a", 3, 4, "dev-a"});
  f.send(2, wire::KeyPress{4}, "dev-b");
  f.send(std::nullopt, wire::Heartbeat{});
  f.drain();
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{
                           "enqueue 10.0.0.2:19877 InputFocus device=dev-a source=dev-a x=3 y=4",
                           "enqueue 10.0.0.3:19877 InputFocus device=dev-a source=dev-a x=3 y=4",
                           "route 10.0.0.7:19877 dev-far InputFocus device=dev-a source=dev-a x=3 y=4",
                           "route 10.0.0.8:19877 dev-farther InputFocus device=dev-a source=dev-a x=3 y=4",
                           "route 10.0.0.2:19877 dev-b KeyPress code=4",
                           "broadcast Heartbeat",
                       }));
}

TEST(RouteThread, StopsAtOnceWhenStoppedAndDoesNotSpinOnAClosedChannel) {
  for (const bool senders_gone : {false, true}) {
    SCOPED_TRACE(senders_gone ? "every sender gone" : "the channel open");
    Fixture f;
    CancelSignal stop;
    std::thread t([&] { run_input_route(*f.router, stop); });
    f.send(2, wire::KeyPress{4});
    if (senders_gone) f.sender = {};
    EXPECT_TRUE(pondrel::testing::wait_until([&] { return f.rec.deliveries == 1; }));
    std::this_thread::sleep_for(50ms);  // back asleep in its wait, most likely
    auto fired = std::chrono::steady_clock::now();
    stop.fire();
    t.join();
    // Woken, not timed out: far sooner than the wait's own limit, however
    // busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - fired, kRouteReceiveWait / 2);
    EXPECT_EQ(f.rec.got, (std::vector<std::string>{"route 10.0.0.2:19877 - KeyPress code=4"}));
  }
}

// The tap's side: a RouteSender with the route thread's shortcut, and the
// router that opens it, as run_input_route does.
struct TapFixture {
  explicit TapFixture(bool trace = false, bool moves_at_once = true) {
    rec.moves_at_once = moves_at_once;
    auto [tx, rx] = channel::make_channel<RouteItem>(0);
    tap.emplace(std::move(tx), shortcut);
    router.emplace(std::move(rx), rec.delivery(), trace, shortcut);
    shortcut->attach([this](RouteItem& item) { return router->deliver_at_once(item); });
  }
  void tapped(std::optional<std::uint8_t> to, wire::Message m) {
    std::optional<SocketAddr> target;
    if (to) target = peer(*to);
    tap->send(RouteItem{target, std::nullopt, std::move(m)});
  }
  std::size_t drain() {
    std::size_t steps = 0;
    while (router->step(0ms) == InputRouter::Step::Delivered) ++steps;
    return steps;
  }
  Recorder rec;
  std::shared_ptr<RouteShortcut> shortcut = std::make_shared<RouteShortcut>();
  std::optional<RouteSender> tap;
  std::optional<InputRouter> router;
};

TEST(RouteThreadShortcut, OnlyAPointerMoveToOnePeerLeavesFromTheTapAndOnlyWhenIdle) {
  struct Case {
    const char* name;
    std::optional<std::uint8_t> to;
    wire::Message message;
    bool trace = false;
    bool moves_at_once = true;
    bool at_once;
  };
  const Case cases[] = {
      {"a move to one peer", 2, wire::MouseMove{5, 6}, false, true, true},
      {"a key may wait for queue room", 2, wire::KeyPress{4}, false, true, false},
      {"a button may wait for queue room", 2, wire::MousePress{0}, false, true, false},
      {"focus goes to every peer", std::nullopt, wire::InputFocus{"dev-b", 1, 2, "dev-a"}, false, true, false},
      {"a move that would travel enveloped", 2, wire::MouseMove{5, 6}, false, false, false},
      {"traced, each item keeps its dequeue line", 2, wire::MouseMove{5, 6}, true, true, false},
  };
  for (const auto& c : cases) {
    TapFixture f(c.trace, c.moves_at_once);
    f.tapped(c.to, c.message);
    const bool delivered_at_once = f.rec.got.size() == 1 && f.rec.got[0].starts_with("at once");
    EXPECT_EQ(delivered_at_once, c.at_once) << c.name;
    EXPECT_EQ(f.drain(), c.at_once ? 0u : 1u) << c.name;
    EXPECT_EQ(f.rec.got.size(), c.to ? 1u : 2u) << c.name;  // nothing lost, nothing twice
    EXPECT_EQ(f.router->stats().delivered, 1u) << c.name;
  }
}

TEST(RouteThreadShortcut, WhatIsQueuedGoesFirstThenTheWayOpensAgain) {
  TapFixture f;
  f.tapped(2, wire::MouseMove{1, 1});  // idle: from the tap
  f.tapped(2, wire::KeyPress{4});      // queued
  f.tapped(2, wire::MouseMove{2, 2});  // behind the key, queued
  f.tapped(2, wire::MouseMove{3, 3});  // merged into by the route thread
  {
    // The route thread busy with what it took out: the tap queues.
    auto busy = f.shortcut->hold();
    std::thread([&] { f.tapped(3, wire::MouseMove{7, 7}); }).join();
  }
  EXPECT_EQ(f.drain(), 3u);
  f.tapped(2, wire::MouseMove{4, 4});  // drained: from the tap again
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{
                           "at once 10.0.0.2:19877 MouseMove dx=1 dy=1",
                           "route 10.0.0.2:19877 - KeyPress code=4",
                           "route 10.0.0.2:19877 - MouseMove dx=3 dy=3",
                           "route 10.0.0.3:19877 - MouseMove dx=7 dy=7",
                           "at once 10.0.0.2:19877 MouseMove dx=4 dy=4",
                       }));
  EXPECT_EQ(f.router->stats().merged_moves, 1u);
}

// The real thread beside a tap that keeps tapping: keys keep their places
// among the moves, the newest move before each key leaves before it, and
// nothing leaves twice.
TEST(RouteThreadShortcut, ATapRacingTheThreadKeepsTheOrder) {
  TapFixture f;
  CancelSignal stop;
  std::thread thread([&] { run_input_route(*f.router, stop); });
  std::vector<std::string> sent;
  for (int i = 1; i <= 600; ++i) {
    wire::Message m = i % 7 == 0 ? wire::Message(wire::KeyPress{static_cast<std::uint32_t>(i)})
                                 : wire::Message(wire::MouseMove{i, i});
    sent.push_back(describe_input_event(m));
    f.tapped(2, std::move(m));
    if (i % 5 == 0) std::this_thread::sleep_for(100us);
  }
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    auto held = f.shortcut->hold();
    if (!f.rec.got.empty() && f.rec.got.back().ends_with(sent.back())) break;
    held.unlock();
    std::this_thread::sleep_for(1ms);
  }
  stop.fire();
  thread.join();

  // Walk what left against what was tapped: only moves followed by another
  // move may be missing (merged).
  std::size_t next = 0;
  for (const auto& line : f.rec.got) {
    const std::string what = line.substr(line.find("19877 ") + 6 + (line.starts_with("route") ? 2 : 0));
    while (next < sent.size() && sent[next] != what) {
      const bool merged = sent[next].starts_with("MouseMove") && next + 1 < sent.size() &&
                          sent[next + 1].starts_with("MouseMove");
      ASSERT_TRUE(merged) << sent[next] << " is missing before " << what;
      ++next;
    }
    ASSERT_LT(next, sent.size()) << what << " left out of order or twice";
    ++next;
  }
  EXPECT_EQ(next, sent.size());
  EXPECT_EQ(f.router->stats().delivered + f.router->stats().merged_moves, sent.size());
}

}  // namespace
}  // namespace pondrel::input
