#pragma once
// The core's incoming dispatch task: every message the peer connections
// deliver goes to its consumer. Clipboard traffic to the clipboard worker,
// input (after dropping what comes from peers deleted here, with runs of
// one sender's pointer moves collapsed into the newest) to the injection
// thread; the kinds already raised as core events are dropped.
#include <asio/awaitable.hpp>

#include <atomic>
#include <memory>

#include "common/channel.hpp"
#include "core/shared_layout.hpp"
#include "net/incoming.hpp"

namespace pondrel::core {

enum class IncomingGroup { Clipboard, AlreadyHandled, Input };
IncomingGroup incoming_group(const net::Message& m);

// A sender this machine deleted from the layout (a deletion stamped here).
bool from_deleted_peer(const screen_layout::ScreenLayout& layout, const net::IncomingPeerMessage& item);

struct DispatchChannels {
  std::shared_ptr<std::atomic<bool>> core_running;
  channel::Receiver<net::IncomingPeerMessage> incoming;
  channel::Sender<net::IncomingPeerMessage> inject;
  channel::Sender<net::IncomingPeerMessage> clipboard_inbound;
  std::shared_ptr<SharedLayout> layout;
};

asio::awaitable<void> run_incoming_dispatch(DispatchChannels ch);

}  // namespace pondrel::core
