#include "clipboard_traffic/peer_lanes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "clipboard_traffic/message_keys.hpp"
#include "common/log.hpp"
#include "wire/codec.hpp"
#include "wire/message_summary.hpp"
#include "wire/routed.hpp"

namespace pondrel::clipboard_traffic {

namespace {

const log::Logger kPeerLanesLog("pondrel::core");

// An envelope is named by what it carries.
std::string kind_and_ids(const wire::Message& m) {
  std::optional<wire::Message> inner;
  if (std::holds_alternative<wire::Routed>(m)) inner = wire::decode_routed_payload(m);
  const wire::Message& named = inner ? *inner : m;
  const std::string ids = clipboard_ids_text(named);
  return std::string(wire::message_kind_name(named)) + (ids.empty() ? "" : " ") + ids;
}

}  // namespace

PeerLanes::PeerLanes(asio::any_io_executor executor, LaneWays ways, std::shared_ptr<std::atomic<bool>> running,
                     LaneBounds bounds)
    : executor_(std::move(executor)), ways_(std::move(ways)), running_(std::move(running)), bounds_(bounds) {}

void PeerLanes::push(const SocketAddr& to, wire::Message m,
                     std::shared_ptr<clipboard_engine::StreamCredit::Taken> taken) {
  Entry e;
  if (!taken) e.other_bytes = std::max<std::uint64_t>(1, wire::encoded_message_size(m));
  e.credit = clipboard_engine::StreamCredit::hold(std::move(taken), to);
  e.message = std::move(m);
  std::optional<Entry> refused;
  std::size_t waiting = 0;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // e goes, and its credit with it
    auto [it, fresh] = lanes_.try_emplace(to);
    Lane& lane = it->second;
    const bool over = e.other_bytes > 0 && (lane.other_messages >= bounds_.other_messages ||
                                            lane.other_bytes + e.other_bytes > bounds_.other_bytes);
    if (over) {
      waiting = lane.other_messages;
      refused = std::move(e);
      if (fresh) lanes_.erase(it);
    } else {
      lane.other_messages += e.other_bytes > 0 ? 1 : 0;
      lane.other_bytes += e.other_bytes;
      lane.entries.push_back(std::move(e));
      start = fresh;
    }
  }
  if (refused)
    kPeerLanesLog.warn_limited(
        "[clip:route] peer not taking its clipboard messages; dropping addr={} kind={} waiting={}", to.to_string(),
        kind_and_ids(refused->message), waiting);
  if (start) asio::co_spawn(executor_, drain(shared_from_this(), to), asio::detached);
}

std::optional<PeerLanes::Entry> PeerLanes::next_locked(const SocketAddr& to, std::deque<Entry>& dropped) {
  auto it = lanes_.find(to);
  if (it == lanes_.end()) return std::nullopt;
  Lane& lane = it->second;
  if (stopped_ || !running_ || !running_->load() || lane.entries.empty()) {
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
  if (e.other_bytes > 0 && lane.other_messages > 0) --lane.other_messages;
  lane.other_bytes -= std::min(lane.other_bytes, e.other_bytes);
  if (!gone) return;
  dropped = std::move(lane.entries);
  lane.entries.clear();
  lane.other_messages = 0;
  lane.other_bytes = 0;
}

asio::awaitable<void> PeerLanes::drain(std::shared_ptr<PeerLanes> self, SocketAddr to) {
  for (;;) {
    // What is dropped lets go of its credit outside the lock.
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
    lane.other_messages = 0;
    lane.other_bytes = 0;
  }
}

std::size_t PeerLanes::queued(const SocketAddr& to) const {
  std::lock_guard lock(mutex_);
  auto it = lanes_.find(to);
  return it == lanes_.end() ? 0 : it->second.entries.size() + it->second.delivering;
}

}  // namespace pondrel::clipboard_traffic
