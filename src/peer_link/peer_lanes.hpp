#pragma once
// Messages kept per peer they go to: one lane for each peer, drained in
// order by a task of its own that waits only while that peer's queue is
// full. So a peer that reads nothing holds back only what goes to it: every
// other peer gets its messages at once, and each gets its own in the order
// they were pushed. The clipboard's outgoing messages and what this core
// relays for its peers each take lanes of their own.
//
// What a caller may rely on:
// - push() never waits. A message that comes with a hold of its own (what
//   bounds it elsewhere, such as a stream's credit) always goes in and is
//   not counted. Any other goes in while the lane holds fewer than
//   `messages` counted messages and at most `bytes` of them, one that must
//   not be lost for room (a key's release) also in the kept places past
//   those bounds; else it is dropped and the lanes' `refused` way is told
//   (with the number of counted messages waiting), which writes its line.
// - A lane whose peer's link is found gone (the `linked` way says so) drops
//   what it holds at once, without a line per message: the link's end has
//   its lines.
// - stop(), or the running flag found clear, drops what every lane holds;
//   each lane's task ends once its delivery in progress is over, and push()
//   drops what comes after.
// - Whatever leaves a lane, delivered or dropped, lets go of its hold.
// - A lane's task ends when the lane is empty, and the empty lane is
//   forgotten.
// - filling() tells a feeder that may wait (a link whose reader passes on
//   what it reads) whether a peer is taking its messages, only slower than
//   they come: its lane holds half its bounds and it took one recently.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

struct LaneBounds {
  std::size_t messages = 256;
  std::uint64_t bytes = 8ull * 1024 * 1024;
  // Places past both bounds that only a message which must not be lost for
  // room may take: this many more messages, this many more bytes.
  std::size_t kept_messages = 0;
  std::uint64_t kept_bytes = 0;
};

struct LaneWays {
  // Puts one message on the peer's queue; may wait while it is full.
  std::function<asio::awaitable<void>(SocketAddr, wire::Message)> deliver;
  // Whether the peer's link still takes messages.
  std::function<bool(const SocketAddr&)> linked;
  // A message refused for room; `waiting`: the counted messages the lane
  // holds.
  std::function<void(const SocketAddr&, const wire::Message&, std::size_t waiting)> refused;
};

// How a pushed message counts against its lane's bounds.
struct LanePush {
  // What bounds the message elsewhere, held until it leaves the lane; a
  // message with one is neither counted nor refused.
  std::shared_ptr<void> hold;
  // The message must not be lost for room: it may take the kept places.
  bool keep = false;
};

class PeerLanes : public std::enable_shared_from_this<PeerLanes> {
 public:
  // Make it with std::make_shared: a lane's task holds it. `running` may be
  // null (the lanes run until stop()).
  PeerLanes(asio::any_io_executor executor, LaneWays ways, std::shared_ptr<std::atomic<bool>> running,
            LaneBounds bounds = {}, const Clock& clock = system_clock());
  PeerLanes(const PeerLanes&) = delete;
  PeerLanes& operator=(const PeerLanes&) = delete;

  void push(const SocketAddr& to, wire::Message m, LanePush how = {});
  void stop();

  // Messages waiting for the peer or being delivered to it now.
  std::size_t queued(const SocketAddr& to) const;
  // Whether the peer's lane holds half its bounds (messages or bytes) while
  // the peer took a message (or the lane began) within `recent`.
  bool filling(const SocketAddr& to, std::chrono::nanoseconds recent) const;

 private:
  struct Entry {
    wire::Message message;
    std::shared_ptr<void> hold;
    std::uint64_t counted_bytes = 0;  // 0 for a message with a hold
  };
  struct Lane {
    std::deque<Entry> entries;
    std::size_t delivering = 0;  // 1 while an entry is being delivered
    std::size_t counted_messages = 0;
    std::uint64_t counted_bytes = 0;
    Clock::Instant last_taken;  // when the peer last took a message, or the lane began
  };
  // Whether the lane has room for a counted message of that size.
  bool fits(const Lane& lane, std::uint64_t bytes, bool keep) const;
  static asio::awaitable<void> drain(std::shared_ptr<PeerLanes> self, SocketAddr to);
  // The lane's next entry, or nothing once the lane is done (forgotten then).
  std::optional<Entry> next_locked(const SocketAddr& to, std::deque<Entry>& dropped);
  // The entry taken is done with (delivered, or dropped for a peer that is
  // gone, with all the lane holds).
  void done_locked(const SocketAddr& to, const Entry& e, bool gone, std::deque<Entry>& dropped);

  asio::any_io_executor executor_;
  LaneWays ways_;
  std::shared_ptr<std::atomic<bool>> running_;
  const LaneBounds bounds_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::unordered_map<SocketAddr, Lane> lanes_;  // guarded by mutex_; a lane here has its task
  bool stopped_ = false;                        // guarded by mutex_
};

}  // namespace pondrel::peer_link
