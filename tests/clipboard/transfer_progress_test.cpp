// The transfer progress slot's delayed clear.
#include "clipboard/transfer_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pondrel::clipboard {
namespace {

using namespace std::chrono_literals;

// The clear is the shown transfer's own: it waits its delay, spares a
// transfer still running, and a newer clear of a label replaces the older.
TEST(TransferProgressClear, ClearsOnlyAFinishedTransferItWasAskedFor) {
  TransferProgressSlot slot;
  const auto shown = [&] { return slot.current(); };
  const auto cleared_within = [&](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (shown() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    return !shown();
  };
  slot.set({"done.txt", 4, 4, false});
  slot.clear_later("done.txt", 20ms);
  EXPECT_TRUE(shown());
  EXPECT_TRUE(cleared_within(5s));

  slot.set({"running.txt", 1, 4, true});
  slot.clear_later("running.txt", 1ms);
  slot.clear_later("other.txt", 1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shown(), (TransferProgress{"running.txt", 1, 4, true}));

  slot.set({"again.txt", 4, 4, false});
  slot.clear_later("again.txt", 1h);
  slot.clear_later("again.txt", 10ms);
  EXPECT_TRUE(cleared_within(5s));
}

}  // namespace
}  // namespace pondrel::clipboard
