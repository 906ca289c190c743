#pragma once
// The clipboard's place in the core, wired in one place: the one shared
// record over the pasteboard and the outbound channel, the WebDAV volume
// remote file batches go on (linked to that record), the poll thread that
// notices local copies, the worker that hands peers' clipboard messages to
// the engine, and the outbound router task that sends the engine's
// messages through the peer link (a reply to the peer its offer or transfer
// came from, an offer to every core). start_clipboard starts them all;
// tests start the pieces with a stand-in for the peer link.
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "clipboard_engine/shared.hpp"
#include "clipboard_traffic/clipboard_worker.hpp"
#include "clipboard_traffic/outbound_router.hpp"
#include "clipboard_traffic/reply_routes.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "mac/clipboard/backend.hpp"
#include "peer_link/net_state.hpp"
#include "webdav/volume_install.hpp"
#include "wire/incoming.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

inline constexpr std::size_t kClipboardInboundCapacity = 128;

// The volume over the record's stream registry, transfer progress,
// pasteboard installs and paste intent.
std::shared_ptr<webdav::WebDavVolume> make_webdav_volume(const clipboard_engine::ClipboardShared& shared);

struct ClipboardSide {
  std::shared_ptr<clipboard_engine::ClipboardShared> shared = std::make_shared<clipboard_engine::ClipboardShared>();
  std::shared_ptr<EngineSlot> engine = std::make_shared<EngineSlot>();
  std::shared_ptr<SharedReplyRoutes> routes = std::make_shared<SharedReplyRoutes>();
  // Made after `shared`, over it; the core's stop unmounts it.
  std::shared_ptr<webdav::WebDavVolume> volume = make_webdav_volume(*shared);
};

// Fills in the record's cache folder and outlet. Call it before any thread
// that reads the cache folder starts; the outlet is behind its own lock.
void attach_clipboard_outlet(clipboard_engine::ClipboardShared& shared, std::filesystem::path cache_dir,
                             clipboard_engine::OutboundSender outbound);

// Opens the general pasteboard into the slot. When the system has none the
// slot stays empty and the poll thread retries; the core keeps running.
void open_pasteboard(mac::clipboard::BackendSlot& slot);

// The poll thread: detached, it runs until the outbound channel closes.
void start_clipboard_poll_thread(const ClipboardSide& side);

// The worker thread over the clipboard inbound channel; it ends when the
// channel closes or the running flag is clear.
template <class Item>
std::thread start_clipboard_worker_thread(const ClipboardSide& side, std::shared_ptr<std::atomic<bool>> running,
                                          channel::Receiver<Item> inbound, const Clock& clock = system_clock()) {
  ClipboardWorkerContext ctx{std::move(running), side.routes, side.engine, side.shared, &clock};
  return std::thread(run_clipboard_worker<Item>, std::move(ctx), std::move(inbound));
}

// The peer link's two ways of sending.
struct ClipboardDelivery {
  std::function<asio::awaitable<void>(const RouteEntry&, wire::Message)> route;
  std::function<asio::awaitable<void>(wire::Message)> broadcast;
};

// Routing bound to the core's network state.
ClipboardDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net);

// The outbound router task: drains the clipboard outbound channel until it
// closes or the running flag is found clear. The route lock is never held
// across an await.
// How many queued outbound messages the router takes in one go.
inline constexpr std::size_t kClipboardRouterBatch = 64;

inline asio::awaitable<void> run_clipboard_outbound_router(std::shared_ptr<std::atomic<bool>> running,
                                                           channel::Receiver<wire::Message> outbound,
                                                           std::shared_ptr<SharedReplyRoutes> routes,
                                                           ClipboardDelivery delivery,
                                                           const Clock* clock = &system_clock()) {
  std::deque<wire::Message> taken;
  while (running->load()) {
    // What is queued already is taken at once, without a wait: a file's or
    // a text's chunks come in a stream, and a sender waiting for room is
    // woken once per take rather than once per chunk.
    if (taken.empty() && outbound.try_recv_batch(taken, kClipboardRouterBatch) == channel::RecvStatus::Closed)
      co_return;
    if (taken.empty()) {
      // Named first: g++ 12 mishandles temporaries inside a co_await expression.
      auto next = co_await outbound.async_recv();
      if (!next) co_return;
      taken.push_back(std::move(*next));
    }
    auto to = route_clipboard_message(*routes, taken.front(), clock->now());
    if (to.kind == ClipboardDestination::Kind::Peer) co_await delivery.route(*to.peer, std::move(taken.front()));
    else if (to.kind == ClipboardDestination::Kind::Broadcast) co_await delivery.broadcast(std::move(taken.front()));
    taken.pop_front();
  }
}

// What the clipboard takes from the core at start.
struct ClipboardStart {
  std::filesystem::path cache_dir;
  // The core's side, made with the core: the screenshot service holds its
  // record already, and offers through it once the outlet is attached.
  ClipboardSide side;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<peer_link::NetState> net;  // its runtime runs the router
};

// The cache folder and the pasteboard, then the engine's outlet before the
// engine: the outbound channel and the poll thread, the router task, the
// inbound channel and the worker (not joined: it ends when the inbound
// sender goes, or once it finds the core no longer running). Returns where
// the incoming dispatch puts peers' clipboard messages.
channel::Sender<wire::IncomingPeerMessage> start_clipboard(ClipboardStart in);

}  // namespace pondrel::clipboard_traffic
