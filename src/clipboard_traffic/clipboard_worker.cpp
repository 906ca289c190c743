#include "clipboard_traffic/clipboard_worker.hpp"

#include "clipboard_engine/gone_sources.hpp"
#include "clipboard_engine/image_receive.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "clipboard_traffic/message_keys.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_traffic {

namespace {

const log::Logger kClipboardWorkerLog("pondrel::clipboard");

enum class RouteChange {
  Record,   // the sender of an offer or request: answers go back to it
  Take,     // the transfer is over
  Refresh,  // the transfer's data is still arriving: keep its route alive
};

struct WorkerRow {
  std::size_t kind;
  RouteMap map;
  KeyFn key;
  RouteChange change;
};

constexpr WorkerRow kWorkerRows[] = {
    {kind_index<wire::ClipTextOffer>, RouteMap::TextOffers, key_of<wire::ClipTextOffer, &wire::ClipTextOffer::offer_id>, RouteChange::Record},
    {kind_index<wire::ClipTextRequest>, RouteMap::TextTransfers, key_of<wire::ClipTextRequest, &wire::ClipTextRequest::transfer_id>, RouteChange::Record},
    {kind_index<wire::ClipFilesOffer>, RouteMap::FileOffers, key_of<wire::ClipFilesOffer, &wire::ClipFilesOffer::batch_id>, RouteChange::Record},
    {kind_index<wire::ClipFilesRequest>, RouteMap::FileTransfers, key_of<wire::ClipFilesRequest, &wire::ClipFilesRequest::transfer_id>, RouteChange::Record},
    {kind_index<wire::ClipFilesRequestRange>, RouteMap::FileTransfers, key_of<wire::ClipFilesRequestRange, &wire::ClipFilesRequestRange::transfer_id>, RouteChange::Record},
    {kind_index<wire::ClipImageOffer>, RouteMap::ImageOffers, key_of<wire::ClipImageOffer, &wire::ClipImageOffer::offer_id>, RouteChange::Record},
    {kind_index<wire::ClipImageRequest>, RouteMap::ImageTransfers, key_of<wire::ClipImageRequest, &wire::ClipImageRequest::transfer_id>, RouteChange::Record},
    {kind_index<wire::ClipTextEnd>, RouteMap::TextTransfers, key_of<wire::ClipTextEnd, &wire::ClipTextEnd::id>, RouteChange::Take},
    {kind_index<wire::ClipImageEnd>, RouteMap::ImageTransfers, key_of<wire::ClipImageEnd, &wire::ClipImageEnd::id>, RouteChange::Take},
    {kind_index<wire::ClipFilesEnd>, RouteMap::FileTransfers, key_of<wire::ClipFilesEnd, &wire::ClipFilesEnd::transfer_id>, RouteChange::Take},
    {kind_index<wire::ClipFilesCancel>, RouteMap::FileTransfers, key_of<wire::ClipFilesCancel, &wire::ClipFilesCancel::transfer_id>, RouteChange::Take},
    {kind_index<wire::ClipTextStart>, RouteMap::TextTransfers, key_of<wire::ClipTextStart, &wire::ClipTextStart::id>, RouteChange::Refresh},
    {kind_index<wire::ClipTextChunk>, RouteMap::TextTransfers, key_of<wire::ClipTextChunk, &wire::ClipTextChunk::id>, RouteChange::Refresh},
    {kind_index<wire::ClipImageStart>, RouteMap::ImageTransfers, key_of<wire::ClipImageStart, &wire::ClipImageStart::id>, RouteChange::Refresh},
    {kind_index<wire::ClipImageEncodedStart>, RouteMap::ImageTransfers, key_of<wire::ClipImageEncodedStart, &wire::ClipImageEncodedStart::id>, RouteChange::Refresh},
    {kind_index<wire::ClipImageChunk>, RouteMap::ImageTransfers, key_of<wire::ClipImageChunk, &wire::ClipImageChunk::id>, RouteChange::Refresh},
    {kind_index<wire::ClipFileStart>, RouteMap::FileTransfers, key_of<wire::ClipFileStart, &wire::ClipFileStart::transfer_id>, RouteChange::Refresh},
    {kind_index<wire::ClipFileChunk>, RouteMap::FileTransfers, key_of<wire::ClipFileChunk, &wire::ClipFileChunk::transfer_id>, RouteChange::Refresh},
};

}  // namespace

void note_incoming_clipboard_route(SharedReplyRoutes& shared, const SocketAddr& addr,
                                   const std::optional<std::string>& device_id, const wire::Message& message,
                                   Clock::Instant now) {
  std::lock_guard lock(shared.mutex);
  prune_reply_routes(shared.routes, now);
  for (const auto& row : kWorkerRows) {
    if (row.kind != message.index()) continue;
    auto& map = shared.routes[row.map];
    const std::uint64_t id = row.key(message);
    switch (row.change) {
      case RouteChange::Record: record_reply_route(map, id, addr, device_id, now); break;
      case RouteChange::Take: take_reply_route(map, id); break;
      case RouteChange::Refresh: use_reply_route(map, id, now); break;
    }
    return;
  }
}

void handle_incoming_clipboard(ClipboardWorkerContext& ctx, const SocketAddr& addr,
                               const std::optional<std::string>& device_id, wire::Message message) {
  note_incoming_clipboard_route(*ctx.routes, addr, device_id, message, ctx.clock->now());
  // The peer the route just noted: answers, sends and their bounds are its.
  const clipboard_engine::PeerId from{addr, device_id};
  std::lock_guard lock(ctx.engine->mutex);
  clipboard_engine::handle_clipboard_message(*ctx.shared, std::move(message), ctx.engine->state, from);
}

std::vector<std::pair<std::uint64_t, clipboard_engine::PeerId>> routed_transfers(SharedReplyRoutes& shared) {
  std::vector<std::pair<std::uint64_t, clipboard_engine::PeerId>> routed;
  std::lock_guard lock(shared.mutex);
  for (const RouteMap map : {RouteMap::TextTransfers, RouteMap::ImageTransfers, RouteMap::FileTransfers})
    for (const auto& [id, route] : shared.routes[map])
      routed.emplace_back(id, clipboard_engine::PeerId{route.addr, route.device_id});
  return routed;
}

void handle_clipboard_sender_gone(ClipboardWorkerContext& ctx, const SocketAddr& addr,
                                  const std::optional<std::string>& device_id, clipboard_engine::PeerLoss loss) {
  const clipboard_engine::PeerId peer{addr, device_id};
  const auto asked = routed_transfers(*ctx.routes);
  std::lock_guard lock(ctx.engine->mutex);
  clipboard_engine::handle_peer_gone(*ctx.shared, ctx.engine->state, peer, asked, loss);
}

void sweep_idle_clipboard(ClipboardWorkerContext& ctx) {
  const auto asked = routed_transfers(*ctx.routes);
  std::lock_guard lock(ctx.engine->mutex);
  clipboard_engine::expire_text_transfers(*ctx.shared);
  clipboard_engine::expire_image_transfers(*ctx.shared, ctx.engine->state);
  clipboard_engine::fail_undelivered_requests(*ctx.shared, ctx.engine->state);
  if (const auto ended = clipboard_engine::end_transfers_out_of_reach(*ctx.shared, ctx.engine->state, asked))
    kClipboardWorkerLog.info("[clip:lifecycle] out_of_reach receives_dropped={}", ended);
}

}  // namespace pondrel::clipboard_traffic
