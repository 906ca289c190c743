#include "incoming_dispatch/clipboard_lanes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/log.hpp"

namespace pondrel::incoming_dispatch {

using wire::IncomingPeerMessage;

namespace detail {

// The lanes' receiving ends, behind one lock, in the order they opened.
// Lock order: this lock, then a lane channel's own; a sender never holds
// its channel's lock while taking this one.
struct LanesShared {
  explicit LanesShared(LaneBounds b) : bounds(b) {}
  const LaneBounds bounds;
  std::mutex mu;
  struct Record {
    std::uint64_t id = 0;
    channel::Receiver<IncomingPeerMessage> rx;
    bool gone = false;  // its link let go of it
  };
  std::vector<Record> lanes;
  std::uint64_t next_id = 1;
  std::size_t open = 0;
  std::size_t next_turn = 0;  // index into lanes
  bool feeder_gone = false;

  std::size_t share_locked() const {
    return std::clamp(bounds.budget / std::max<std::size_t>(open, 1), bounds.least, bounds.most);
  }
  void erase_locked(std::size_t at, std::vector<channel::Receiver<IncomingPeerMessage>>& closed) {
    closed.push_back(std::move(lanes[at].rx));
    lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(at));
    if (at < next_turn) --next_turn;
  }
};

}  // namespace detail

namespace {

const log::Logger kLanesLog("pondrel::core");

using Shared = detail::LanesShared;
using Closed = std::vector<channel::Receiver<IncomingPeerMessage>>;

// The run of the lane whose turn it is, or of the next one that holds
// anything; lanes whose link has gone are released once empty. false when
// no lane holds anything.
bool take_run(Shared& s, std::deque<IncomingPeerMessage>& run) {
  Closed released;  // closed after the lock
  std::lock_guard lock(s.mu);
  for (std::size_t looked = 0; looked < s.lanes.size();) {
    if (s.next_turn >= s.lanes.size()) s.next_turn = 0;
    const auto status = s.lanes[s.next_turn].rx.try_recv_batch(run, s.bounds.turn);
    if (status == channel::RecvStatus::Item) {
      ++s.next_turn;
      return true;
    }
    if (status == channel::RecvStatus::Closed) {
      s.erase_locked(s.next_turn, released);
      continue;
    }
    ++s.next_turn;
    ++looked;
  }
  return false;
}

// The worker is gone: every lane refuses from now on.
void shut(Shared& s) {
  Closed released;
  std::lock_guard lock(s.mu);
  s.feeder_gone = true;
  while (!s.lanes.empty()) s.erase_locked(s.lanes.size() - 1, released);
  s.open = 0;
}

}  // namespace

ClipboardLane::ClipboardLane(std::shared_ptr<detail::LanesShared> shared, std::uint64_t id,
                             channel::Sender<IncomingPeerMessage> tx, channel::Sender<char> bell)
    : shared_(std::move(shared)), id_(id), tx_(std::move(tx)), bell_(std::move(bell)) {}

ClipboardLane::~ClipboardLane() {
  Closed dropped;  // closed after the lock
  std::size_t dropped_messages = 0;
  {
    std::lock_guard lock(shared_->mu);
    auto& lanes = shared_->lanes;
    auto it = std::find_if(lanes.begin(), lanes.end(), [&](const auto& r) { return r.id == id_; });
    if (it != lanes.end() && !it->gone) {
      it->gone = true;
      --shared_->open;
      // A peer that keeps reconnecting while the worker is stalled leaves a
      // lane behind each time; what they hold together stays bounded.
      std::size_t held = 0;
      for (const auto& r : lanes)
        if (r.gone) held += r.rx.size();
      for (std::size_t at = 0; at < lanes.size() && held > shared_->bounds.budget;) {
        if (!lanes[at].gone) {
          ++at;
          continue;
        }
        const std::size_t n = lanes[at].rx.size();
        held -= n;
        dropped_messages += n;
        shared_->erase_locked(at, dropped);
      }
    }
  }
  // Closes the lane for the feeding task, which hands on what it holds and
  // then releases it; the bell makes it look now.
  tx_ = {};
  bell_.try_send(0);
  if (dropped_messages > 0)
    kLanesLog.warn_limited(
        "[clip:lane] dropping {} clipboard messages that closed links left behind: closed links' lanes hold more than "
        "{}",
        dropped_messages, shared_->bounds.budget);
}

asio::awaitable<bool> ClipboardLane::send(IncomingPeerMessage item) {
  std::deque<IncomingPeerMessage> one;
  one.push_back(std::move(item));
  co_return co_await send_all(one);
}

asio::awaitable<bool> ClipboardLane::send_all(std::deque<IncomingPeerMessage>& items) {
  const std::size_t most = shared_->bounds.most;
  std::deque<IncomingPeerMessage> part;
  while (!items.empty()) {
    std::size_t share = 0;
    {
      std::lock_guard lock(shared_->mu);
      share = shared_->share_locked();
    }
    const std::size_t held = most - std::min(most, tx_.free_slots());
    if (held >= share) {
      // Only this lane's own messages reaching the worker end the wait.
      if (!co_await tx_.async_wait_room(most - share + 1)) {
        items.clear();
        co_return false;
      }
      continue;
    }
    const auto n = static_cast<std::ptrdiff_t>(std::min(share - held, items.size()));
    part.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.begin() + n));
    items.erase(items.begin(), items.begin() + n);
    const auto status = tx_.try_send_front(part);
    if (status == channel::SendStatus::Closed) {
      items.clear();
      co_return false;
    }
    bell_.try_send(0);
    // Left over only when another sender shared the lane meanwhile.
    items.insert(items.begin(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    part.clear();
  }
  co_return true;
}

asio::awaitable<bool> ClipboardLane::send_last(IncomingPeerMessage item) {
  for (;;) {
    auto sent = tx_.try_send(std::move(item));
    if (sent.status == channel::SendStatus::Sent) {
      bell_.try_send(0);
      co_return true;
    }
    if (sent.status == channel::SendStatus::Closed || !sent.unsent) co_return false;
    item = std::move(*sent.unsent);
    if (!co_await tx_.async_wait_room(1)) co_return false;
  }
}

ClipboardLanes::ClipboardLanes(LaneBounds bounds) : shared_(std::make_shared<detail::LanesShared>(bounds)) {
  std::tie(bell_, bell_end_) = channel::make_channel<char>(1);
}

std::unique_ptr<ClipboardLane> ClipboardLanes::open() {
  auto [tx, rx] = channel::make_channel<IncomingPeerMessage>(shared_->bounds.most);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(shared_->mu);
    id = shared_->next_id++;
    // With the worker gone the receiver goes at once: the lane refuses.
    if (!shared_->feeder_gone) {
      shared_->lanes.push_back({id, std::move(rx), false});
      ++shared_->open;
    }
  }
  return std::unique_ptr<ClipboardLane>(new ClipboardLane(shared_, id, std::move(tx), bell_));
}

std::size_t ClipboardLanes::share() const {
  std::lock_guard lock(shared_->mu);
  return shared_->share_locked();
}

std::size_t ClipboardLanes::lanes() const {
  std::lock_guard lock(shared_->mu);
  return shared_->lanes.size();
}

LaneFeed ClipboardLanes::take_feed() {
  if (!bell_end_) return {};
  return LaneFeed{shared_, std::move(bell_end_)};
}

asio::awaitable<void> run_clipboard_lanes(LaneFeed feed, channel::Sender<IncomingPeerMessage> clipboard_inbound) {
  if (!feed.shared) co_return;
  // What one lane holds goes on in one step: the worker is woken once per
  // run of chunks, not once per chunk.
  std::deque<IncomingPeerMessage> run;
  for (;;) {
    if (take_run(*feed.shared, run)) {
      if (!co_await clipboard_inbound.async_send_all(run)) {
        shut(*feed.shared);
        co_return;
      }
      continue;
    }
    // Rung after every send to a lane and whenever a link lets go of one;
    // closed once the lanes and every lane handed out are gone, when
    // nothing is left to wait for.
    auto rang = co_await feed.bell.async_recv();
    if (!rang) {
      while (take_run(*feed.shared, run))
        if (!co_await clipboard_inbound.async_send_all(run)) break;
      shut(*feed.shared);
      co_return;
    }
  }
}

void spawn_clipboard_lanes(const asio::any_io_executor& executor, LaneFeed feed,
                           channel::Sender<IncomingPeerMessage> clipboard_inbound) {
  asio::co_spawn(executor, run_clipboard_lanes(std::move(feed), std::move(clipboard_inbound)), asio::detached);
}

}  // namespace pondrel::incoming_dispatch
