#pragma once
// The clipboard lanes between the peer links and the clipboard worker: a
// bounded lane for each link, emptied by one task into the worker's channel,
// a turn for each lane in its order. A link that delivers clipboard traffic
// waits only while its own lane holds its share, so a peer flooding a
// stalled worker slows down its own link, never another link's reading (and
// so never another peer's input), and what it still sends reaches the
// worker later, whole and in order.
//
// What a caller may rely on:
// - A lane's share is the budget split evenly among the open lanes, at most
//   `most` and at least `least`: all open lanes together hold no more than
//   the budget while there are up to budget / least of them, and `least`
//   each beyond that. A share shrinks as links come and grows as they go.
// - A lane keeps its messages in order; the worker receives every lane's
//   messages in their order, and a run of one lane (at most `turn`) goes on
//   before the next lane's turn. News that its link ended is the last of
//   them (one item beyond the share, at most).
// - A lane whose link let go of it is still emptied, then released. What
//   such lanes hold together is bounded by the budget too: past it the
//   oldest of them is dropped, with one limited log line.
// - Once the clipboard worker is gone, every lane refuses what it is sent
//   (the link then ends, as it does when the core no longer takes messages).
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>

#include "common/channel.hpp"
#include "wire/incoming.hpp"

namespace pondrel::incoming_dispatch {

struct LaneBounds {
  // What the open lanes hold together, shared out among them: as many as
  // the one lane in front of the worker used to hold for every link.
  std::size_t budget = 256;
  // One lane's share while few links are open.
  std::size_t most = 128;
  // One lane's share however many links are open: room for a text offer and
  // the requests around it while another peer's flood takes the rest.
  std::size_t least = 8;
  // What one lane hands on before the next lane's turn.
  std::size_t turn = 64;
};

namespace detail {
struct LanesShared;
}

// One link's lane. Let go of when the link goes.
class ClipboardLane {
 public:
  ~ClipboardLane();
  ClipboardLane(const ClipboardLane&) = delete;
  ClipboardLane& operator=(const ClipboardLane&) = delete;

  // Waits only while this lane holds its share; false once the clipboard
  // worker is gone.
  asio::awaitable<bool> send(wire::IncomingPeerMessage item);
  // Every item in order, as many at a time as the share leaves room for;
  // `items` is left empty either way.
  asio::awaitable<bool> send_all(std::deque<wire::IncomingPeerMessage>& items);
  // The link's last item (news of its end), behind everything it sent: it
  // goes in even when the lane holds its share, waiting only while the lane
  // is full to its capacity.
  asio::awaitable<bool> send_last(wire::IncomingPeerMessage item);

 private:
  friend class ClipboardLanes;
  ClipboardLane(std::shared_ptr<detail::LanesShared> shared, std::uint64_t id,
                channel::Sender<wire::IncomingPeerMessage> tx, channel::Sender<char> bell);

  std::shared_ptr<detail::LanesShared> shared_;
  std::uint64_t id_;
  channel::Sender<wire::IncomingPeerMessage> tx_;
  channel::Sender<char> bell_;  // tells the feeding task a lane has work
};

// The feeding task's end of the lanes; taken once.
struct LaneFeed {
  std::shared_ptr<detail::LanesShared> shared;
  channel::Receiver<char> bell;
};

// One per core, made by start-up and handed to the incoming dispatch.
class ClipboardLanes {
 public:
  explicit ClipboardLanes(LaneBounds bounds = {});

  std::unique_ptr<ClipboardLane> open();
  // What an open lane may hold now.
  std::size_t share() const;
  // Lanes open or still being emptied.
  std::size_t lanes() const;
  // The feeding task's end; empty after the first call.
  LaneFeed take_feed();

 private:
  std::shared_ptr<detail::LanesShared> shared_;
  channel::Sender<char> bell_;
  channel::Receiver<char> bell_end_;
};

// Hands the lanes' messages on to the clipboard worker's channel, a turn
// for each lane, waiting while that channel is full. Ends once the lanes and
// every lane handed out are gone and all is handed on, or when the worker is
// gone (then every lane refuses from there on).
asio::awaitable<void> run_clipboard_lanes(LaneFeed feed, channel::Sender<wire::IncomingPeerMessage> clipboard_inbound);

// run_clipboard_lanes as a task of the executor that nobody waits for.
void spawn_clipboard_lanes(const asio::any_io_executor& executor, LaneFeed feed,
                           channel::Sender<wire::IncomingPeerMessage> clipboard_inbound);

}  // namespace pondrel::incoming_dispatch
