#pragma once
// Envelopes already handled, so one that reaches this core over two paths
// is delivered and relayed once, however late the second copy comes.
// Bounded: origin ids are capped in length and the table in size, so a
// peer sending endless new (origin, seq) pairs costs a fixed amount of
// memory. What the table forgets, by age or to make room, an envelope whose
// copies take every way leaves in the origin's forgotten runs
// (forgotten_runs.hpp), and a copy of it that comes later is still known.
// A stream's pieces for one machine take one way, so no copy of one comes
// back; one of them may come first long after its neighbours (its way was
// slower), and is not asked about the runs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "peer_link/forgotten_runs.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::peer_link {

inline constexpr std::chrono::seconds kRoutedSeenSpan{120};
inline constexpr std::size_t kRoutedSeenCapacity = 4096;
// Device ids are short; an origin longer than this is not one of ours.
inline constexpr std::size_t kMaxOriginLength = wire::kMaxDeviceIdBytes;

// How the copies of an envelope travel.
enum class Copies : std::uint8_t {
  EveryWay,  // to every core, or every way to one (input, control, offers)
  OneWay,    // a stream's piece for one machine
};

class RoutedSeen {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  explicit RoutedSeen(std::size_t capacity = kRoutedSeenCapacity) : capacity_(capacity) {}

  // Forgets entries older than the span; then true when (origin, seq) is new,
  // recording it. When the table is full the oldest entry goes.
  bool first_sight(const std::string& origin, std::uint64_t seq, Instant now, Copies copies = Copies::EveryWay);
  std::size_t size() const;

 private:
  struct Entry {
    Instant at;
    Copies copies;
  };
  using Key = std::pair<std::string, std::uint64_t>;
  void forget_front();

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::map<Key, Entry> seen_;
  std::deque<std::pair<Instant, Key>> order_;  // oldest first
  ForgottenRuns forgotten_;
};

}  // namespace pondrel::peer_link
