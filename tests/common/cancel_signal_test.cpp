// The stop signal every thread and task watches: one firing reaches every
// copy and wakes every waiter, and it never goes back.
#include "common/cancel_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace pondrel {
namespace {

using namespace std::chrono_literals;

TEST(CancelSignal, FiringWakesEveryWaitingCopy) {
  CancelSignal signal;
  EXPECT_FALSE(signal.fired());
  EXPECT_FALSE(signal.wait_for(1ms));  // nothing yet: the wait times out
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([copy = signal] { EXPECT_TRUE(copy.wait_for(10s)); });
  std::this_thread::sleep_for(20ms);
  const CancelSignal other = signal;
  other.fire();
  for (auto& w : waiters) w.join();
  EXPECT_TRUE(signal.fired());
  EXPECT_TRUE(signal.wait_for(0ms));
  other.fire();  // a second firing changes nothing
  EXPECT_TRUE(signal.fired());
}

TEST(CancelSignal, SignalsAreIndependentAndOutliveTheirWatchers) {
  CancelSignal a;
  CancelSignal b;
  { const CancelSignal watcher = a; }  // the watching side is gone
  // Neither crashes nor blocks the stop that fires it.
  auto fired = std::async(std::launch::async, [&a] { a.fire(); });
  EXPECT_EQ(fired.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(a.fired());
  EXPECT_FALSE(b.fired());
}

// Tasks asleep on a socket or a queue are woken by the firing itself: each
// live subscription runs once, a dropped one never, and one made after the
// firing runs at once.
TEST(CancelSignal, FiringRunsTheLiveWakeUpsOnce) {
  CancelSignal signal;
  int kept = 0;
  int dropped = 0;
  auto keep = signal.on_fire([&] { ++kept; });
  { auto gone = signal.on_fire([&] { ++dropped; }); }
  auto moved = signal.on_fire([&] { ++kept; });
  CancelSignal::Subscription target = std::move(moved);
  EXPECT_EQ(kept, 0);
  signal.fire();
  signal.fire();
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto after = signal.on_fire([&] { ++late; });
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace pondrel
