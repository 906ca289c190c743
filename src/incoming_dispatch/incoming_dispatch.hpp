#pragma once
// The incoming dispatch: every message the peer connections deliver goes to
// its consumer, input to the injection thread and clipboard traffic to the
// clipboard worker; what the connection already raised as a core event is
// dropped, and so is input from peers deleted on this machine (the
// injection thread is told, so it lets go of what such a peer holds). News
// about a sender (a link that ended) goes to the injection thread in its
// place among that sender's messages.
//
// The connection task that read a message dispatches it itself, so input
// reaches the injection thread in one hand-off (which also collapses bursts
// of one peer's pointer moves), or in none: while the injection thread is
// idle, the connection task posts the message itself through the thread's
// shortcut, in the order the inject channel would keep. Clipboard traffic
// takes a lane of its own: a bounded queue that a task of its own empties
// into the clipboard worker's channel, in order, waiting there while the
// worker is busy. A busy clipboard worker therefore holds back neither input
// nor the reading of any link; only a full lane makes the delivering
// connection wait, so that a peer flooding a stalled worker is slowed down
// rather than buffered without end.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "common/channel.hpp"
#include "common/idle_shortcut.hpp"
#include "peer_link/incoming_outlet.hpp"
#include "screen_layout/model.hpp"
#include "wire/incoming.hpp"

namespace pondrel::incoming_dispatch {

// Clipboard messages the lane holds while the clipboard worker's own channel
// is full: as many as the queue in front of the dispatch used to hold.
inline constexpr std::size_t kClipboardLaneCapacity = 256;

struct DispatchContext {
  // Cleared at core stop: nothing is taken any more.
  std::shared_ptr<std::atomic<bool>> running;
  channel::Sender<wire::IncomingPeerMessage> inject;
  // The clipboard lane (kClipboardLaneCapacity), emptied by run_clipboard_lane.
  channel::Sender<wire::IncomingPeerMessage> clipboard_lane;
  // Whether the sender was deleted on this machine (deleted_here on the
  // current layout); none drops nothing.
  std::function<bool(const wire::IncomingPeerMessage&)> deleted_peer = {};
  bool trace = false;
  // The injection thread's way past `inject`; none: every item is queued.
  std::shared_ptr<channel::IdleShortcut<wire::IncomingPeerMessage>> inject_shortcut = {};
};

// Deleted from the layout by this machine (not by another one).
bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item);

// Safe to use from every connection task at once.
class IncomingDispatch final : public peer_link::IncomingSink {
 public:
  explicit IncomingDispatch(DispatchContext ctx) : ctx_(std::move(ctx)) {}
  // Input and dropped kinds never wait; a clipboard message waits only while
  // the lane is full. false once the core stops or a consumer is gone.
  asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) override;
  // A run of clipboard messages enters the lane in one step.
  asio::awaitable<bool> deliver_batch(std::deque<wire::IncomingPeerMessage>& items) override;

 private:
  // deliver, where `may_skip` false keeps the item off the shortcut.
  asio::awaitable<bool> deliver_one(wire::IncomingPeerMessage item, bool may_skip);
  // Into inject_channel, or past it (when it may skip) while the injection
  // thread is idle. News about a sender never skips: letting go of what it
  // holds posts a run of releases.
  bool send_to_injector(wire::IncomingPeerMessage item, bool may_skip);

  DispatchContext ctx_;
};

// Hands each message of the lane on to the clipboard worker's channel, in
// order, waiting while that channel is full. Ends when the lane is closed
// and drained, or the clipboard worker is gone (which closes the lane).
asio::awaitable<void> run_clipboard_lane(channel::Receiver<wire::IncomingPeerMessage> lane,
                                         channel::Sender<wire::IncomingPeerMessage> clipboard_inbound);

// run_clipboard_lane as a task of the executor that nobody waits for.
void spawn_clipboard_lane(const asio::any_io_executor& executor, channel::Receiver<wire::IncomingPeerMessage> lane,
                          channel::Sender<wire::IncomingPeerMessage> clipboard_inbound);

}  // namespace pondrel::incoming_dispatch
