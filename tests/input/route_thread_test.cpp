// The outbound route thread: runs of moves toward one target collapse into
// the newest, nothing overtakes, targets never mix, and focus items reach
// every connected peer.
#include <gtest/gtest.h>

#include <thread>

#include "input/describe.hpp"
#include "input/route_thread.hpp"
#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;

SocketAddr peer(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

// Records every delivery as "<how> <address> <message>".
struct Recorder {
  std::vector<std::string> got;
  std::vector<SocketAddr> peers{peer(2), peer(3)};
  RouteDelivery delivery() {
    return {
        [this](const SocketAddr& a, const std::optional<std::string>& dev, const wire::Message& m) {
          got.push_back("route " + a.to_string() + " " + dev.value_or("-") + " " + describe_input_event(m));
        },
        [this] { return peers; },
        [this](const SocketAddr& a, const wire::Message& m) {
          got.push_back("enqueue " + a.to_string() + " " + describe_input_event(m));
        },
        [this](const wire::Message& m) { got.push_back("broadcast " + describe_input_event(m)); },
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

TEST(RouteThread, StopsSoonAfterTheFlagAndDoesNotSpinOnAClosedChannel) {
  Fixture f;
  std::atomic<bool> running{true};
  std::thread t([&] { run_input_route(*f.router, running); });
  f.send(2, wire::KeyPress{4});
  f.sender = {};  // every sender gone
  std::this_thread::sleep_for(50ms);
  auto stop = std::chrono::steady_clock::now();
  running = false;
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
  EXPECT_EQ(f.rec.got, (std::vector<std::string>{"route 10.0.0.2:19877 - KeyPress code=4"}));
}

}  // namespace
}  // namespace pondrel::input
