#pragma once
// The clipboard worker: takes the peers' clipboard messages in arrival order,
// notes who sent each offer and request (so answers go back to them), and
// hands every message to the engine with the engine state locked, together
// with its sender as the reply routes name it (address and device id): the
// engine keeps file sends per peer, and trusts a move report only from a
// peer it sent the whole batch to. A link's end, which arrives behind that
// link's clipboard messages, tells the engine the peer is gone. While no
// message comes it still wakes now and then, so text and image transfers
// that stalled are let go without waiting for the next message.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/engine.hpp"
#include "clipboard_engine/shared.hpp"
#include "clipboard_traffic/reply_routes.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "wire/incoming.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

// The engine's state and the lock the worker holds around each message.
struct EngineSlot {
  std::mutex mutex;
  clipboard_engine::ClipboardEngineState state;  // guarded by mutex
};

// How long the worker waits for a message before it looks for stalled
// transfers anyway: a small part of the shortest expiry (a minute).
inline constexpr std::chrono::seconds kClipboardIdleSweep{5};

struct ClipboardWorkerContext {
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<SharedReplyRoutes> routes;
  std::shared_ptr<EngineSlot> engine;
  std::shared_ptr<clipboard_engine::ClipboardShared> shared;
  const Clock* clock = &system_clock();
  std::chrono::steady_clock::duration idle_sweep = kClipboardIdleSweep;
};

// The route bookkeeping of one incoming message (the reply-route lock is
// taken here).
void note_incoming_clipboard_route(SharedReplyRoutes& routes, const SocketAddr& addr,
                                   const std::optional<std::string>& device_id, const wire::Message& message,
                                   Clock::Instant now);

// One message: its route, then the engine. The two locks are taken one
// after the other, never together. The message is the engine's to keep
// (a file chunk's bytes go on as they are).
void handle_incoming_clipboard(ClipboardWorkerContext& ctx, const SocketAddr& addr,
                               const std::optional<std::string>& device_id, wire::Message message);

// The transfers routed now, by id, with the peer each route goes to: the
// requests this machine sent, and those peers sent it.
std::vector<std::pair<std::uint64_t, clipboard_engine::PeerId>> routed_transfers(SharedReplyRoutes& routes);

// The sender's link ended, or no link reaches it any more (`loss`): the
// engine ends what it does for that peer, and what this machine asked of it
// or of a peer behind it.
void handle_clipboard_sender_gone(ClipboardWorkerContext& ctx, const SocketAddr& addr,
                                  const std::optional<std::string>& device_id,
                                  clipboard_engine::PeerLoss loss);

// How many queued messages the worker takes in one go.
inline constexpr std::size_t kClipboardWorkerBatch = 64;

// With the engine state locked, lets go of text transfers that never started
// or stalled, and of kept images that fell silent, and fails the requests
// the router found no way for and the transfers with peers no link reaches
// any more. The router's wake-up (a nudge of the
// inbound channel) brings the worker here at once.
void sweep_idle_clipboard(ClipboardWorkerContext& ctx);

// Until the channel closes or the running flag is found clear. Item is the
// incoming peer message (sender address, device id, message).
template <class Item>
void run_clipboard_worker(ClipboardWorkerContext ctx, channel::Receiver<Item> inbound) {
  std::vector<Item> batch;
  batch.reserve(kClipboardWorkerBatch);
  while (ctx.running->load()) {
    batch.clear();
    const auto status = inbound.recv_batch_for(batch, kClipboardWorkerBatch, ctx.idle_sweep);
    if (status == channel::RecvStatus::Closed) return;
    if (batch.empty()) {
      sweep_idle_clipboard(ctx);
      continue;
    }
    for (auto& item : batch) {
      if (!ctx.running->load()) return;
      if (item.note == wire::SenderNote::LinkEnded || item.note == wire::SenderNote::OutOfReach)
        handle_clipboard_sender_gone(ctx, item.addr, item.device_id,
                                     item.note == wire::SenderNote::OutOfReach ? clipboard_engine::PeerLoss::OutOfReach
                                                                               : clipboard_engine::PeerLoss::LinkEnded);
      else if (item.note == wire::SenderNote::None)
        handle_incoming_clipboard(ctx, item.addr, item.device_id, std::move(item.message));
    }
  }
}

}  // namespace pondrel::clipboard_traffic
