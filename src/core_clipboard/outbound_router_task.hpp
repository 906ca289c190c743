#pragma once
// The clipboard outbound router task: drains the clipboard outbound channel
// and hands each message to the peer link, to one peer or to all.
#include <asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>

#include "common/channel.hpp"
#include "common/clock.hpp"
#include "core_clipboard/outbound_router.hpp"
#include "wire/message.hpp"

namespace pondrel::core {

// The peer link's two ways of sending.
struct ClipboardDelivery {
  std::function<asio::awaitable<void>(const RouteEntry&, wire::Message)> route;
  std::function<asio::awaitable<void>(wire::Message)> broadcast;
};

// Until the channel closes or the running flag is found clear. The route
// lock is never held across an await.
inline asio::awaitable<void> run_clipboard_outbound_router(std::shared_ptr<std::atomic<bool>> running,
                                                           channel::Receiver<wire::Message> outbound,
                                                           std::shared_ptr<SharedReplyRoutes> routes,
                                                           ClipboardDelivery delivery,
                                                           const Clock* clock = &system_clock()) {
  while (running->load()) {
    auto message = co_await outbound.async_recv();
    if (!message) co_return;
    auto to = route_clipboard_message(*routes, *message, clock->now());
    if (to.kind == ClipboardDestination::Kind::Peer) co_await delivery.route(*to.peer, std::move(*message));
    else if (to.kind == ClipboardDestination::Kind::Broadcast) co_await delivery.broadcast(std::move(*message));
  }
}

}  // namespace pondrel::core
