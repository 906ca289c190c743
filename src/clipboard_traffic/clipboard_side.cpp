#include "clipboard_traffic/clipboard_side.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdlib>
#include <mutex>
#include <tuple>
#include <utility>

#include "clipboard_engine/delayed_file_list.hpp"
#include "clipboard_engine/poll.hpp"
#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "mac/clipboard/image_capture.hpp"
#include "peer_link/net_tasks.hpp"
#include "peer_link/routing.hpp"

namespace pondrel::clipboard_traffic {

namespace {

const log::Logger kClipboardLog("pondrel::clipboard");

}  // namespace

std::shared_ptr<webdav::WebDavVolume> make_webdav_volume(const clipboard_engine::ClipboardShared& shared) {
  return std::make_shared<webdav::WebDavVolume>(
      webdav::VolumeLinks{shared.ids, shared.exact_receivers, shared.transfer_progress, shared.installs,
                          shared.paste_intent});
}

void attach_clipboard_outlet(const ClipboardSide& side, std::filesystem::path cache_dir,
                             channel::Sender<clipboard_engine::Outgoing> outbound) {
  side.shared->cache_dir = std::move(cache_dir);
  clipboard_engine::set_outbound(*side.shared, clipboard_engine::OutboundSender(std::move(outbound), side.credit));
}

void open_pasteboard(mac::clipboard::BackendSlot& slot) {
  auto backend = mac::clipboard::open_pasteboard_backend();
  if (!backend) {
    kClipboardLog.warn("[clip:poll] clipboard unavailable at startup; core will keep running and retry: {}",
                       backend.error().text);
    return;
  }
  std::lock_guard lock(slot.mutex);
  slot.backend = std::move(*backend);
}

void start_clipboard_poll_thread(const ClipboardSide& side) {
  auto sender = clipboard_engine::clone_outbound(*side.shared);
  if (!sender) return;
  std::thread(clipboard_engine::run_clipboard_poll, side.shared, std::move(*sender), clipboard_engine::Sleep{})
      .detach();
}

ClipboardDelivery peer_link_delivery(std::shared_ptr<peer_link::NetState> net) {
  ClipboardDelivery delivery;
  delivery.route = [net](const RouteEntry& to, wire::Message m) -> std::vector<peer_link::Hop> {
    const auto ctx = peer_link::route_context(*net);
    // A peer no link reaches gets nothing: an envelope would go round the
    // others for nobody, and a request would wait for an answer that never
    // comes instead of failing now.
    if (!peer_link::has_route(ctx, to.addr, to.device_id)) return {};
    return peer_link::route_hops(ctx, to.addr, std::move(m), to.device_id);
  };
  delivery.broadcast = [net](wire::Message m) {
    return peer_link::broadcast_hops(peer_link::route_context(*net), m);
  };
  delivery.lanes.deliver = [net](SocketAddr to, wire::Message m) -> asio::awaitable<void> {
    // A named context: g++ 12 mishandles temporaries inside a co_await expression.
    const peer_link::RouteContext ctx = peer_link::route_context(*net);
    co_await peer_link::deliver_hop(ctx, to, std::move(m));
  };
  delivery.lanes.linked = [net](const SocketAddr& to) {
    // A far machine's lane (a stream's data for it) has no link of its
    // own: its messages find their way as they leave.
    if (!net->peer_table.contains(to)) return net->reach.reaches_at(to);
    auto sender = net->peer_table.outbound_sender(to);
    return sender && !sender->is_closed();
  };
  return delivery;
}

std::function<void(wire::Message)> undelivered_to_worker(const ClipboardSide& side,
                                                         channel::Nudge<wire::IncomingPeerMessage> wake) {
  return [undelivered = side.shared->undelivered, wake](wire::Message request) {
    undelivered->add(std::move(request));
    wake();
  };
}

OutboundRouterInputs outbound_router_inputs(const ClipboardSide& side, std::shared_ptr<std::atomic<bool>> running,
                                            channel::Receiver<clipboard_engine::Outgoing> outbound,
                                            ClipboardDelivery delivery) {
  OutboundRouterInputs in;
  in.running = std::move(running);
  in.outbound = std::move(outbound);
  in.routes = side.routes;
  in.delivery = std::move(delivery);
  in.credit = side.credit;
  return in;
}

channel::Sender<wire::IncomingPeerMessage> start_clipboard(ClipboardStart in) {
  // Private to the user whatever the umask: it holds what was copied.
  // Failing to make it is not fatal; the clipboard engine reports its own.
  (void)create_private_dirs(in.cache_dir);
  open_pasteboard(*in.side.shared->backend);
  // Set before any thread that reads it starts.
  in.side.shared->capture_image = mac::clipboard::capture_image_data;
  // Test-only: end-to-end tests of a paste that gives up wait this long for
  // each piece of an image instead of the quarter minute.
  if (const char* idle = std::getenv("PONDREL_TEST_IMAGE_READ_IDLE_MS"); idle != nullptr && idle[0] != '\0')
    in.side.shared->image_read_timeout = std::chrono::milliseconds(std::strtoull(idle, nullptr, 10));
  auto mechanisms = std::make_shared<clipboard_engine::FileListMechanisms>(
      clipboard_engine::default_file_list_mechanisms(
          in.side.shared->file_provider_offers,
          [volume = in.side.volume](std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries, bool cut,
                                    const clipboard_engine::OutboundSender& outbound) {
            return volume->install(batch_id, entries, cut, outbound);
          }));
  in.side.shared->install_file_list = [mechanisms](clipboard_engine::ClipboardShared& shared, std::uint64_t batch_id,
                                                   const std::vector<wire::ClipFileEntry>& entries,
                                                   std::vector<clipboard_engine::SharedStream> streams, bool cut,
                                                   const clipboard_engine::OutboundSender& outbound) {
    return clipboard_engine::set_delayed_file_list(shared, batch_id, entries, std::move(streams), cut, outbound,
                                                   *mechanisms);
  };
  if (in.net) {
    in.side.shared->reachable = [net = in.net](const clipboard_engine::PeerId& peer) {
      return peer_link::has_route(peer_link::route_context(*net), peer.addr, peer.device_id);
    };
  }
  auto [sender, receiver] =
      channel::make_channel<clipboard_engine::Outgoing>(clipboard_engine::kClipboardOutboundCapacity);
  attach_clipboard_outlet(in.side, in.cache_dir, std::move(sender));
  start_clipboard_poll_thread(in.side);
  auto [inbound_sender, inbound_receiver] = channel::make_channel<wire::IncomingPeerMessage>(kClipboardInboundCapacity);
  if (in.net && in.net->executor) {
    auto router = outbound_router_inputs(in.side, in.running, std::move(receiver), peer_link_delivery(in.net));
    router.stop = in.net->clipboard_stop;
    router.undelivered = undelivered_to_worker(in.side, inbound_receiver.nudge_handle());
    asio::co_spawn(in.net->executor, run_clipboard_outbound_router(std::move(router)), asio::detached);
  }
  start_clipboard_worker_thread(in.side, in.running, std::move(inbound_receiver)).detach();
  return std::move(inbound_sender);
}

}  // namespace pondrel::clipboard_traffic
