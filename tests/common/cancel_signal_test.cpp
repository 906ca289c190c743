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

}  // namespace
}  // namespace pondrel
