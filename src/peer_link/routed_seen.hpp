#pragma once
// Envelopes already handled, so one that reaches this core over two paths
// is delivered and relayed once. Bounded: origin ids are capped in length
// and the table in size, so a peer sending endless new (origin, seq) pairs
// costs a fixed amount of memory.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "wire/text_limits.hpp"

namespace pondrel::peer_link {

inline constexpr std::chrono::seconds kRoutedSeenSpan{120};
inline constexpr std::size_t kRoutedSeenCapacity = 4096;
// Device ids are short; an origin longer than this is not one of ours.
inline constexpr std::size_t kMaxOriginLength = wire::kMaxDeviceIdBytes;

class RoutedSeen {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  explicit RoutedSeen(std::size_t capacity = kRoutedSeenCapacity) : capacity_(capacity) {}

  // Forgets entries older than the span; then true when (origin, seq) is new,
  // recording it. When the table is full the oldest entry goes.
  bool first_sight(const std::string& origin, std::uint64_t seq, Instant now);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::map<std::pair<std::string, std::uint64_t>, Instant> seen_;
  std::deque<std::pair<Instant, std::pair<std::string, std::uint64_t>>> order_;  // oldest first
};

}  // namespace pondrel::peer_link
