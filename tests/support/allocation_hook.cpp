// Replaces the global allocation functions of a test program that links it
// to record the largest single allocation while a test watches. Kept in a
// file of its own, out of the unity units, so no caller's new/delete is
// inlined against it.
#include <atomic>
#include <cstdlib>
#include <new>

#include "support/allocation_hook.hpp"

namespace {
std::atomic<bool> g_watch{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

namespace pondrel::test {
void watch_allocations(bool on) {
  if (on) g_largest = 0;
  g_watch = on;
}
std::size_t largest_allocation() { return g_largest.load(); }
}  // namespace pondrel::test

void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t prev = g_largest.load(std::memory_order_relaxed);
    while (n > prev && !g_largest.compare_exchange_weak(prev, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
