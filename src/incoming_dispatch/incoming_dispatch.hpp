#pragma once
// The incoming dispatch task: every message the peer connections deliver
// goes to its consumer, input to the injection thread and clipboard traffic
// to the clipboard worker, after bursts of one peer's pointer moves are
// collapsed and input from peers deleted on this machine is dropped (the
// injection thread is told, so it lets go of what such a peer holds). News
// about a sender (a link that ended) goes to the injection thread in its
// place among that sender's messages.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "common/channel.hpp"
#include "screen_layout/model.hpp"
#include "wire/incoming.hpp"

namespace pondrel::incoming_dispatch {

struct DispatchContext {
  std::shared_ptr<std::atomic<bool>> running;
  channel::Receiver<wire::IncomingPeerMessage> incoming;
  channel::Sender<wire::IncomingPeerMessage> inject;
  channel::Sender<wire::IncomingPeerMessage> clipboard_inbound;
  // Whether the sender was deleted on this machine (deleted_here on the
  // current layout); none drops nothing.
  std::function<bool(const wire::IncomingPeerMessage&)> deleted_peer = {};
  bool trace = false;
  // Moves discarded for a newer one of the same sender, when given.
  std::shared_ptr<std::atomic<std::size_t>> merged_moves = {};
};

// Deleted from the layout by this machine (not by another one).
bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item);

asio::awaitable<void> run_incoming_dispatch(DispatchContext ctx);

// run_incoming_dispatch as a task of the executor that nobody waits for.
void spawn_incoming_dispatch(const asio::any_io_executor& executor, DispatchContext ctx);

}  // namespace pondrel::incoming_dispatch
