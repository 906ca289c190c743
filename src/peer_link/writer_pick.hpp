#pragma once
// Which pulled message a connection's writer sends next: by class
// (RealtimeInput, Control, DeferredControl, then the oldest), and for a
// pointer move only the newest of its run, so a slow link shows where the
// pointer is rather than replaying where it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/message.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

inline constexpr std::size_t kPendingLimit = 128;
inline constexpr std::size_t kMergePullLimit = 128;

// The pulled messages in arrival order, each classified once as it enters.
// The writer asks for the most urgent one before every write; with a full
// list of file chunks, classifying them all again on every ask cost more
// than the writes.
class PendingList {
 public:
  void push_back(wire::Message m);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const wire::Message& operator[](std::size_t i) const { return entries_[i].message; }
  wire::TrafficClass class_at(std::size_t i) const { return entries_[i].cls; }
  // Position of the first message of the class.
  std::optional<std::size_t> first_of(wire::TrafficClass c) const;
  // Removes the message at i and gives it back.
  wire::Message take(std::size_t i);

 private:
  struct Entry {
    wire::Message message;
    wire::TrafficClass cls;
  };
  std::deque<Entry> entries_;
  // Per class, so a class that is absent (the usual case for all but one)
  // is answered without a look at the list.
  std::array<std::size_t, static_cast<std::size_t>(wire::TrafficClass::LowPriorityData) + 1> counts_{};
};
// Takes one message from the queue without waiting.
using TryPull = std::function<std::optional<wire::Message>()>;

// One discarded move: where it was found ("pending" or "try_recv"), its
// motion and the motion of the move that replaced it.
struct MergeRecord {
  std::string_view source;
  wire::MouseMove dropped;
  wire::MouseMove kept;
};

// Appends pulled messages while the list holds fewer than kPendingLimit.
void fill_pending(PendingList& pending, const TryPull& pull);

// Index of the message to send: the first RealtimeInput, else Control, else
// DeferredControl, else 0. The list must not be empty.
std::size_t pick_index(const PendingList& pending);

// Two moves that may stand for each other: both plain, or both enveloped
// with the same origin and target.
bool moves_merge(const wire::Message& a, const wire::Message& b);
// A MouseMove, plain or enveloped.
bool is_pointer_move(const wire::Message& m);

// Removes and returns the message to send; for a pointer move, the newest of
// its run from the list and up to kMergePullLimit more pulls. Discarded moves
// are recorded when merges is given.
wire::Message take_next(PendingList& pending, const TryPull& pull, std::vector<MergeRecord>* merges = nullptr);

}  // namespace pondrel::peer_link
