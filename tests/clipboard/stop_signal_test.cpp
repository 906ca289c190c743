// The clipboard stop signal: one setting wakes the waiting engine; with the
// engine gone the signal is a no-op.
#include <gtest/gtest.h>

#include <chrono>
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
  { StopSignalReceiver gone = std::move(receiver); }
  signal_clipboard_stop(sender);  // must neither crash nor block
  SUCCEED();
}

}  // namespace
}  // namespace pondrel::clipboard
