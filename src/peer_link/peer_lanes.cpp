#include "peer_link/peer_lanes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <utility>

#include "wire/codec.hpp"

namespace pondrel::peer_link {

PeerLanes::PeerLanes(asio::any_io_executor executor, LaneWays ways, std::shared_ptr<std::atomic<bool>> running,
                     LaneBounds bounds, const Clock& clock)
    : executor_(std::move(executor)),
      ways_(std::move(ways)),
      running_(std::move(running)),
      bounds_(bounds),
      clock_(clock) {}

bool PeerLanes::fits(const Lane& lane, std::uint64_t bytes, bool keep) const {
  const std::size_t messages = bounds_.messages + (keep ? bounds_.kept_messages : 0);
  const std::uint64_t most_bytes = bounds_.bytes + (keep ? bounds_.kept_bytes : 0);
  return lane.counted_messages < messages && lane.counted_bytes + bytes <= most_bytes;
}

void PeerLanes::push(const SocketAddr& to, wire::Message m, LanePush how) {
  Entry e;
  if (!how.hold) e.counted_bytes = std::max<std::uint64_t>(1, wire::encoded_message_size(m));
  e.hold = std::move(how.hold);
  e.message = std::move(m);
  std::optional<Entry> refused;
  std::size_t waiting = 0;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // e goes, and its hold with it
    auto [it, fresh] = lanes_.try_emplace(to);
    Lane& lane = it->second;
    if (fresh) lane.last_taken = clock_.now();
    if (e.counted_bytes > 0 && !fits(lane, e.counted_bytes, how.keep)) {
      waiting = lane.counted_messages;
      refused = std::move(e);
      if (fresh) lanes_.erase(it);
    } else {
      lane.counted_messages += e.counted_bytes > 0 ? 1 : 0;
      lane.counted_bytes += e.counted_bytes;
      lane.entries.push_back(std::move(e));
      start = fresh;
    }
  }
  if (refused && ways_.refused) ways_.refused(to, refused->message, waiting);
  if (start) asio::co_spawn(executor_, drain(shared_from_this(), to), asio::detached);
}

std::optional<PeerLanes::Entry> PeerLanes::next_locked(const SocketAddr& to, std::deque<Entry>& dropped) {
  auto it = lanes_.find(to);
  if (it == lanes_.end()) return std::nullopt;
  Lane& lane = it->second;
  if (stopped_ || (running_ && !running_->load()) || lane.entries.empty()) {
    dropped = std::move(lane.entries);
    lanes_.erase(it);
    return std::nullopt;
  }
  Entry e = std::move(lane.entries.front());
  lane.entries.pop_front();
  lane.delivering = 1;
  return e;
}

void PeerLanes::done_locked(const SocketAddr& to, const Entry& e, bool gone, std::deque<Entry>& dropped) {
  auto it = lanes_.find(to);
  if (it == lanes_.end()) return;
  Lane& lane = it->second;
  lane.delivering = 0;
  // stop() may have counted the lane out already.
  if (e.counted_bytes > 0 && lane.counted_messages > 0) --lane.counted_messages;
  lane.counted_bytes -= std::min(lane.counted_bytes, e.counted_bytes);
  if (!gone) {
    lane.last_taken = clock_.now();
    return;
  }
  dropped = std::move(lane.entries);
  lane.entries.clear();
  lane.counted_messages = 0;
  lane.counted_bytes = 0;
}

asio::awaitable<void> PeerLanes::drain(std::shared_ptr<PeerLanes> self, SocketAddr to) {
  for (;;) {
    // What is dropped lets go of its hold outside the lock.
    std::deque<Entry> dropped;
    std::optional<Entry> next;
    {
      std::lock_guard lock(self->mutex_);
      next = self->next_locked(to, dropped);
    }
    if (!next) co_return;
    // A peer whose link is gone (or whose writer ended) takes nothing more:
    // what waits for it goes at once, without a line per message.
    const bool gone = self->ways_.linked && !self->ways_.linked(to);
    if (!gone) co_await self->ways_.deliver(to, std::move(next->message));
    {
      std::lock_guard lock(self->mutex_);
      self->done_locked(to, *next, gone, dropped);
    }
  }
}

void PeerLanes::stop() {
  std::deque<Entry> dropped;
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& [to, lane] : lanes_) {
    std::move(lane.entries.begin(), lane.entries.end(), std::back_inserter(dropped));
    lane.entries.clear();
    lane.counted_messages = 0;
    lane.counted_bytes = 0;
  }
}

std::size_t PeerLanes::queued(const SocketAddr& to) const {
  std::lock_guard lock(mutex_);
  auto it = lanes_.find(to);
  return it == lanes_.end() ? 0 : it->second.entries.size() + it->second.delivering;
}

bool PeerLanes::filling(const SocketAddr& to, std::chrono::nanoseconds recent) const {
  std::lock_guard lock(mutex_);
  auto it = lanes_.find(to);
  if (stopped_ || it == lanes_.end()) return false;
  const Lane& lane = it->second;
  const bool half = lane.counted_messages >= bounds_.messages / 2 || lane.counted_bytes >= bounds_.bytes / 2;
  return half && clock_.now() - lane.last_taken < recent;
}

}  // namespace pondrel::peer_link
