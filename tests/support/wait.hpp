#pragma once
// Waits for something another thread or process does, up to a limit; for
// the few tests that drive real threads. Returns whether it happened.
#include <chrono>
#include <thread>

namespace pondrel::testing {

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pondrel::testing
