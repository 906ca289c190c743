#include "core_clipboard/clipboard_worker.hpp"

#include "core_clipboard/message_keys.hpp"

namespace pondrel::core {

namespace {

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
    {kind_index<net::ClipTextOffer>, RouteMap::TextOffers, key_of<net::ClipTextOffer, &net::ClipTextOffer::offer_id>, RouteChange::Record},
    {kind_index<net::ClipTextRequest>, RouteMap::TextTransfers, key_of<net::ClipTextRequest, &net::ClipTextRequest::transfer_id>, RouteChange::Record},
    {kind_index<net::ClipFilesOffer>, RouteMap::FileOffers, key_of<net::ClipFilesOffer, &net::ClipFilesOffer::batch_id>, RouteChange::Record},
    {kind_index<net::ClipFilesRequest>, RouteMap::FileTransfers, key_of<net::ClipFilesRequest, &net::ClipFilesRequest::transfer_id>, RouteChange::Record},
    {kind_index<net::ClipFilesRequestRange>, RouteMap::FileTransfers, key_of<net::ClipFilesRequestRange, &net::ClipFilesRequestRange::transfer_id>, RouteChange::Record},
    {kind_index<net::ClipImageOffer>, RouteMap::ImageOffers, key_of<net::ClipImageOffer, &net::ClipImageOffer::offer_id>, RouteChange::Record},
    {kind_index<net::ClipImageRequest>, RouteMap::ImageTransfers, key_of<net::ClipImageRequest, &net::ClipImageRequest::transfer_id>, RouteChange::Record},
    {kind_index<net::ClipTextEnd>, RouteMap::TextTransfers, key_of<net::ClipTextEnd, &net::ClipTextEnd::id>, RouteChange::Take},
    {kind_index<net::ClipImageEnd>, RouteMap::ImageTransfers, key_of<net::ClipImageEnd, &net::ClipImageEnd::id>, RouteChange::Take},
    {kind_index<net::ClipFilesEnd>, RouteMap::FileTransfers, key_of<net::ClipFilesEnd, &net::ClipFilesEnd::transfer_id>, RouteChange::Take},
    {kind_index<net::ClipFilesCancel>, RouteMap::FileTransfers, key_of<net::ClipFilesCancel, &net::ClipFilesCancel::transfer_id>, RouteChange::Take},
    {kind_index<net::ClipTextStart>, RouteMap::TextTransfers, key_of<net::ClipTextStart, &net::ClipTextStart::id>, RouteChange::Refresh},
    {kind_index<net::ClipTextChunk>, RouteMap::TextTransfers, key_of<net::ClipTextChunk, &net::ClipTextChunk::id>, RouteChange::Refresh},
    {kind_index<net::ClipImageStart>, RouteMap::ImageTransfers, key_of<net::ClipImageStart, &net::ClipImageStart::id>, RouteChange::Refresh},
    {kind_index<net::ClipImageEncodedStart>, RouteMap::ImageTransfers, key_of<net::ClipImageEncodedStart, &net::ClipImageEncodedStart::id>, RouteChange::Refresh},
    {kind_index<net::ClipImageChunk>, RouteMap::ImageTransfers, key_of<net::ClipImageChunk, &net::ClipImageChunk::id>, RouteChange::Refresh},
    {kind_index<net::ClipFileStart>, RouteMap::FileTransfers, key_of<net::ClipFileStart, &net::ClipFileStart::transfer_id>, RouteChange::Refresh},
    {kind_index<net::ClipFileChunk>, RouteMap::FileTransfers, key_of<net::ClipFileChunk, &net::ClipFileChunk::transfer_id>, RouteChange::Refresh},
};

}  // namespace

void note_incoming_clipboard_route(SharedReplyRoutes& shared, const SocketAddr& addr,
                                   const std::optional<std::string>& device_id, const net::Message& message,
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
                               const std::optional<std::string>& device_id, const net::Message& message) {
  note_incoming_clipboard_route(*ctx.routes, addr, device_id, message, ctx.clock->now());
  std::lock_guard lock(ctx.engine->mutex);
  clipboard::handle_clipboard_message(*ctx.shared, message, ctx.engine->state);
}

}  // namespace pondrel::core
