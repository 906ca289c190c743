#pragma once
// The clipboard's outgoing messages kept per peer: one lane for each peer
// they go to, drained in order by a task of its own that waits while that
// peer's queue is full. So a peer that reads nothing holds back only what
// goes to it: every other peer gets its messages at once, and each gets its
// own in the order they were pushed.
//
// What a caller may rely on:
// - push() never waits. A stream's data (it comes with what the router took
//   of its credit, which bounds it) always goes in; anything else goes in
//   while the lane holds fewer than other_messages such messages and
//   other_bytes of them, else it is dropped with a limited warning that
//   names its kind and ids only.
// - A lane whose peer's link is found gone (no entry, or its queue closed
//   since its writer ended) drops what it holds at once, without a line per
//   message: the link's end has its lines.
// - stop(), or the running flag found clear, drops what every lane holds;
//   each lane's task ends once its delivery in progress is over, and push()
//   drops what comes after.
// - Whatever leaves a lane, delivered or dropped, lets go of its credit.
// - A lane's task ends when the lane is empty, and the empty lane is
//   forgotten.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "clipboard_engine/stream_credit.hpp"
#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

struct LaneBounds {
  // Offers, requests, cancels and whole texts waiting for one peer: far
  // more than a user copies while a link is slow, little against memory.
  std::size_t other_messages = 256;
  std::uint64_t other_bytes = 8ull * 1024 * 1024;
};

struct LaneWays {
  // Puts one message on the peer's queue; may wait while it is full.
  std::function<asio::awaitable<void>(SocketAddr, wire::Message)> deliver;
  // Whether the peer's link still takes messages.
  std::function<bool(const SocketAddr&)> linked;
};

class PeerLanes : public std::enable_shared_from_this<PeerLanes> {
 public:
  // Make it with std::make_shared: a lane's task holds it.
  PeerLanes(asio::any_io_executor executor, LaneWays ways, std::shared_ptr<std::atomic<bool>> running,
            LaneBounds bounds = {});
  PeerLanes(const PeerLanes&) = delete;
  PeerLanes& operator=(const PeerLanes&) = delete;

  // `taken`: the credit of a stream's data (none for any other message).
  void push(const SocketAddr& to, wire::Message m, std::shared_ptr<clipboard_engine::StreamCredit::Taken> taken);
  void stop();

  // Messages waiting for the peer or being delivered to it now.
  std::size_t queued(const SocketAddr& to) const;

 private:
  struct Entry {
    wire::Message message;
    clipboard_engine::StreamCredit::Held credit;
    std::uint64_t other_bytes = 0;  // 0 for a stream's data
  };
  struct Lane {
    std::deque<Entry> entries;
    std::size_t delivering = 0;  // 1 while an entry is being delivered
    std::size_t other_messages = 0;
    std::uint64_t other_bytes = 0;
  };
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
  mutable std::mutex mutex_;
  std::unordered_map<SocketAddr, Lane> lanes_;  // guarded by mutex_; a lane here has its task
  bool stopped_ = false;                        // guarded by mutex_
};

}  // namespace pondrel::clipboard_traffic
