#pragma once
// The clipboard's place in the core, wired in one place: the one shared
// record over the pasteboard and the outbound channel, the WebDAV volume
// remote file batches go on (linked to that record), the poll thread that
// notices local copies, the worker that hands peers' clipboard messages to
// the engine, and the outbound router task that sends the engine's
// messages through the peer link (a reply to the peer its offer or transfer
// came from, an offer to every core). start_clipboard starts them all;
// tests start the pieces with a stand-in for the peer link.
#include <atomic>
#include <cstddef>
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
  // What the engine's streams take on the way to their peers; the outlet's
  // sender carries it and the outbound router gives it back.
  std::shared_ptr<clipboard_engine::StreamCredit> credit = std::make_shared<clipboard_engine::StreamCredit>();
  // Made after `shared`, over it; the core's stop unmounts it.
  std::shared_ptr<webdav::WebDavVolume> volume = make_webdav_volume(*shared);
};

// Fills in the record's cache folder and outlet, whose sender carries the
// side's credit. Call it before any thread that reads the cache folder
// starts; the outlet is behind its own lock.
void attach_clipboard_outlet(const ClipboardSide& side, std::filesystem::path cache_dir,
                             channel::Sender<clipboard_engine::Outgoing> outbound);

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

// Routing bound to the core's network state.
ClipboardDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net);

// Where the router leaves a request it found no way for: in the record's
// undelivered requests, the worker woken to fail its waiter.
std::function<void(wire::Message)> undelivered_to_worker(const ClipboardSide& side,
                                                         channel::Nudge<wire::IncomingPeerMessage> wake);

// The router's inputs over the side's routes and credit.
OutboundRouterInputs outbound_router_inputs(const ClipboardSide& side, std::shared_ptr<std::atomic<bool>> running,
                                            channel::Receiver<clipboard_engine::Outgoing> outbound,
                                            ClipboardDelivery delivery);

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
