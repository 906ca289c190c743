#pragma once
// The incoming dispatch: every message the peer connections deliver goes to
// its consumer, input to the injection thread and clipboard traffic to the
// clipboard worker; what the connection already raised as a core event is
// dropped, and so is input from peers deleted on this machine (the
// injection thread is told, so it lets go of what such a peer holds). News
// about a sender (a link that ended) goes to the injection thread in its
// place among that sender's messages, and a link's end also to the
// clipboard worker behind the link's clipboard traffic.
//
// The connection task that read a message dispatches it itself, so input
// reaches the injection thread in one hand-off (which also collapses bursts
// of one peer's pointer moves), or in none: while the injection thread is
// idle, the connection task posts the message itself through the thread's
// shortcut, in the order the inject channel would keep. Clipboard traffic
// takes a lane of its own for each link (clipboard_lanes.hpp), which a task
// of its own empties into the clipboard worker's channel, waiting there
// while the worker is busy. A busy clipboard worker therefore holds back
// neither input nor the reading of any link; only a link's own full lane
// makes it wait, so that a peer flooding a stalled worker is slowed down
// rather than buffered without end, and the other links read on.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "common/channel.hpp"
#include "common/idle_shortcut.hpp"
#include "incoming_dispatch/clipboard_lanes.hpp"
#include "peer_link/incoming_outlet.hpp"
#include "screen_layout/model.hpp"
#include "wire/incoming.hpp"

namespace pondrel::incoming_dispatch {

// The injection thread posts far fewer events a second than a peer can
// send. Past kInjectBacklog waiting items, moves, scrolls and presses are
// dropped (a press dropped leaves nothing held); releases, focus changes
// and news of a sender still go in, up to the channel's capacity, so what a
// peer holds can still be let go. Every drop is said by its kind, in lines
// limited as a flood's.
inline constexpr std::size_t kInjectBacklog = 4096;
inline constexpr std::size_t kInjectCapacity = 2 * kInjectBacklog;

struct DispatchContext {
  // Cleared at core stop: nothing is taken any more.
  std::shared_ptr<std::atomic<bool>> running;
  // Of capacity kInjectCapacity.
  channel::Sender<wire::IncomingPeerMessage> inject;
  // The clipboard lanes, emptied by run_clipboard_lanes.
  std::shared_ptr<ClipboardLanes> clipboard_lanes;
  // Whether the sender was deleted on this machine (deleted_here on the
  // current layout); none drops nothing.
  std::function<bool(const wire::IncomingPeerMessage&)> deleted_peer = {};
  bool trace = false;
  // The injection thread's way past `inject`; none: every item is queued.
  std::shared_ptr<channel::IdleShortcut<wire::IncomingPeerMessage>> inject_shortcut = {};
};

// Deleted from the layout by this machine (not by another one).
bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item);

// Safe to use from every connection task at once. Each link delivers
// through a sink of its own (for_link), which holds the link's clipboard
// lane; what is delivered to the dispatch itself shares one lane.
class IncomingDispatch final : public peer_link::IncomingSink,
                               public std::enable_shared_from_this<IncomingDispatch> {
 public:
  explicit IncomingDispatch(DispatchContext ctx) : ctx_(std::move(ctx)) {}
  // Input and dropped kinds never wait; a clipboard message waits only while
  // its lane holds its share. false once the core stops or a consumer is
  // gone.
  asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) override;
  // A run of clipboard messages enters the lane in one step.
  asio::awaitable<bool> deliver_batch(std::deque<wire::IncomingPeerMessage>& items) override;
  // Input to the injection thread, at once (dropped past its backlog).
  bool deliver_input(wire::IncomingPeerMessage item) override;
  // A sink with a clipboard lane of the link's own, released with it. Only
  // for a dispatch owned by a shared_ptr (null otherwise: the dispatch
  // serves the link itself).
  std::shared_ptr<peer_link::IncomingSink> for_link() override;

  // deliver and deliver_batch with clipboard traffic on `lane`.
  asio::awaitable<bool> deliver_on(ClipboardLane& lane, wire::IncomingPeerMessage item);
  asio::awaitable<bool> deliver_batch_on(ClipboardLane& lane, std::deque<wire::IncomingPeerMessage>& items);

 private:
  // deliver, where `may_skip` false keeps the item off the shortcut.
  asio::awaitable<bool> deliver_one(ClipboardLane& lane, wire::IncomingPeerMessage item, bool may_skip);
  // What goes to the injection thread: input, and what the injection thread
  // is told in its place when it comes from a peer deleted here.
  bool deliver_to_injector(wire::IncomingPeerMessage item, bool may_skip);
  // Into inject_channel, or past it (when it may skip) while the injection
  // thread is idle. News about a sender never skips: letting go of what it
  // holds posts a run of releases.
  bool send_to_injector(wire::IncomingPeerMessage item, bool may_skip);
  // The lane of what is delivered to the dispatch itself, opened when first
  // needed.
  ClipboardLane& shared_lane();

  DispatchContext ctx_;
  std::once_flag shared_lane_once_;
  std::unique_ptr<ClipboardLane> shared_lane_;
};

}  // namespace pondrel::incoming_dispatch
