// The clipboard stop signal: one setting wakes the waiting engine; with the
// engine gone the signal is a no-op.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "clipboard/stop_signal.hpp"

namespace pondrel::clipboard {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardStopSignal, WakesTheWaitingReceiverWithTrue) {
  auto [sender, receiver] = new_clipboard_stop_signal();
  EXPECT_FALSE(receiver.value());
  EXPECT_EQ(receiver.wait_changed(0, 1ms), 0u);  // nothing yet: the wait times out
  std::thread stopper([&sender] {
    std::this_thread::sleep_for(20ms);
    signal_clipboard_stop(sender);
  });
  EXPECT_EQ(receiver.wait_changed(0, 10s), 1u);
  EXPECT_TRUE(receiver.value());
  stopper.join();
}

TEST(ClipboardStopSignal, WithoutAReceiverNothingHappens) {
  auto [sender, receiver] = new_clipboard_stop_signal();
  {
    // A moved-from receiver going first leaves the engine's in place.
    StopSignalReceiver engine = std::move(receiver);
    { StopSignalReceiver moved_from = std::move(receiver); }
    signal_clipboard_stop(sender);
    EXPECT_TRUE(engine.value());
  }
  // The engine gone: the signal neither crashes nor blocks the core's stop.
  auto stopped = std::async(std::launch::async, [&sender] { signal_clipboard_stop(sender); });
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace pondrel::clipboard
