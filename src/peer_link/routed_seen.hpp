#pragma once
// Envelopes already handled, so one that reaches this core over two paths
// is delivered and relayed once, however late the second copy comes.
//
// Two kinds of traffic pass here, each with a budget of its own, so one kind
// never pushes the other out:
// - envelopes whose copies take every way (input, control, offers): the
//   kRoutedSeenCapacity newest of them are kept, and one is forgotten only
//   after that many newer every-way envelopes or kRoutedSeenSpan. What is
//   forgotten goes into its origin's runs (forgotten_runs.hpp), so a copy of
//   it that comes back later is still known.
// - a stream's pieces for one machine, which take one way, so no copy of
//   one comes back: the kRoutedSeenCapacity newest of them are kept apart,
//   and a piece that comes first long after its neighbours (its way was
//   slower) is not asked about the runs. A paste of thousands of pieces
//   thus forgets no every-way envelope.
//
// What the runs count as seen: every number of an origin that lies within
// one of its runs, the numbers forgotten and those between them, whether
// this core saw them or not. So an every-way envelope none of whose copies
// came here before kRoutedSeenCapacity newer every-way envelopes (or
// kRoutedSeenSpan) had pushed out the numbers around it is dropped as a
// copy. A number beyond an origin's runs (its newer envelopes, another run
// of it after a restart) is heard at once.
//
// Bounded: origin ids are capped in length; the table holds at most
// 2 x kRoutedSeenCapacity entries (each budget's), the runs at most
// kMaxRunsPerOrigin x kMaxForgottenOrigins; so a peer sending endless new
// (origin, seq) pairs, of either kind, costs a fixed amount of memory.
#include <array>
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
  // `capacity`: the entries each kind keeps.
  explicit RoutedSeen(std::size_t capacity = kRoutedSeenCapacity) : capacity_(capacity) {}

  // Forgets entries older than the span; then true when (origin, seq) is new,
  // recording it. When the kind's budget is full its oldest entry goes.
  bool first_sight(const std::string& origin, std::uint64_t seq, Instant now, Copies copies = Copies::EveryWay);
  std::size_t size() const;

 private:
  using Key = std::pair<std::string, std::uint64_t>;
  // One kind's entries in the order they came, oldest first.
  using Order = std::deque<std::pair<Instant, Key>>;
  Order& order_of(Copies copies) { return order_[static_cast<std::size_t>(copies)]; }
  void forget_front(Copies copies);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::map<Key, Copies> seen_;
  std::array<Order, 2> order_;
  ForgottenRuns forgotten_;
};

}  // namespace pondrel::peer_link
