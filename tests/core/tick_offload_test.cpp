// The tick's work thread: listings come back to the tick with the switches
// they were made with, status records are written newest-wins and in order,
// a failed write is reported once, and nothing is written after the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tick_offload.hpp"

namespace pondrel::core {
namespace {

using namespace std::chrono_literals;
using Devices = TickOffload::Devices;

// A step the test holds up until it lets go, to see what piles up meanwhile.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void wait_entered(int n) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return entered_ >= n; }));
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

Devices one_device(std::string id) {
  mac::input_devices::InputDeviceInfo d;
  d.id = std::move(id);
  d.name = "Keyboard";
  return {d};
}

core_ipc::CoreStatus status_numbered(std::uint64_t sequence) {
  core_ipc::CoreStatus st;
  st.sequence = sequence;
  return st;
}

TEST(TickOffload, ListingComesBackOnceWithItsSwitchesAndAStaleOneIsDropped) {
  Gate gate;
  std::atomic<int> listings{0};
  TickOffload offload(
      [&](const config::UnsharedInputDevices& unshared) {
        ++listings;
        gate.pass();
        return one_device(unshared.empty() ? "all-shared" : *unshared.begin());
      },
      [](const core_ipc::CoreStatus&) { return Result<void>{}; });

  const config::UnsharedInputDevices none;
  offload.request_listing(none);
  gate.wait_entered(1);
  offload.request_listing(none);  // one is on its way: folded into it
  EXPECT_FALSE(offload.take_listing(none));
  gate.open();
  std::optional<Devices> got;
  ASSERT_TRUE(eventually([&] { return (got = offload.take_listing(none)).has_value(); }));
  EXPECT_EQ(got->front().id, "all-shared");
  EXPECT_EQ(listings.load(), 1);
  EXPECT_FALSE(offload.take_listing(none));

  // The switches changed while the listing ran: its result would undo them.
  offload.request_listing(none);
  ASSERT_TRUE(eventually([&] { return listings.load() == 2; }));
  const config::UnsharedInputDevices changed{"kbd-1"};
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(offload.take_listing(changed));
  offload.request_listing(changed);
  ASSERT_TRUE(eventually([&] { return (got = offload.take_listing(changed)).has_value(); }));
  EXPECT_EQ(got->front().id, "kbd-1");
}

TEST(TickOffload, StatusWritesAreNewestWinsInOrderAndFailuresReportedOnce) {
  Gate gate;
  std::mutex mu;
  std::vector<std::uint64_t> written;
  bool fail_next = false;
  TickOffload offload([](const config::UnsharedInputDevices&) { return Devices{}; },
                      [&](const core_ipc::CoreStatus& st) -> Result<void> {
                        if (st.sequence == 1) gate.pass();
                        std::lock_guard lock(mu);
                        written.push_back(st.sequence);
                        if (std::exchange(fail_next, false)) return fail(ErrorKind::Other, "disk full");
                        return {};
                      });
  auto written_now = [&] {
    std::lock_guard lock(mu);
    return written;
  };

  offload.write_status(status_numbered(1));
  gate.wait_entered(1);
  offload.write_status(status_numbered(2));  // replaced before it is written
  offload.write_status(status_numbered(3));
  gate.open();
  ASSERT_TRUE(eventually([&] { return written_now().size() == 2; }));
  EXPECT_EQ(written_now(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_FALSE(offload.take_write_failed());

  {
    std::lock_guard lock(mu);
    fail_next = true;
  }
  offload.write_status(status_numbered(4));
  ASSERT_TRUE(eventually([&] { return written_now().size() == 3; }));
  ASSERT_TRUE(eventually([&] { return offload.take_write_failed(); }));
  EXPECT_FALSE(offload.take_write_failed());

  offload.stop();
  offload.write_status(status_numbered(5));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(written_now().back(), 4u);
}

}  // namespace
}  // namespace pondrel::core
