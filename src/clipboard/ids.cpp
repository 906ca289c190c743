#include "clipboard/ids.hpp"

#include <atomic>

namespace pondrel::clipboard {

namespace {
std::atomic<std::uint64_t> g_next_id{1};
}

std::uint64_t unique_id(const Clock& clock) {
  std::uint64_t counter = g_next_id.fetch_add(1, std::memory_order_relaxed);
  std::int64_t millis = clock.unix_millis();
  if (millis < 0) return counter;
  return counter ^ (static_cast<std::uint64_t>(millis) << 16);
}

std::uint64_t unique_id() { return unique_id(system_clock()); }

}  // namespace pondrel::clipboard
