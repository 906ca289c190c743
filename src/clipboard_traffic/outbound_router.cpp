#include "clipboard_traffic/outbound_router.hpp"

#include "clipboard_traffic/message_keys.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_traffic {

namespace {

const log::Logger kOutboundRouterLog("pondrel::core");

enum class Change { None, RecordTransfer, RemoveTransfer };

// A text's or an image's data goes out as one stream: a start, chunks, an end.
enum class Stream { None, Opens, Carries, Closes };

struct RouterRow {
  std::size_t kind;
  RouteMap lookup;
  KeyFn key;
  std::optional<RouteMap> fallback;  // looked in when the first map has no route
  KeyFn fallback_key;
  Change change;
  RouteMap transfer_map;  // with a change: the map of the message's transfer
  KeyFn transfer_key;
  Stream stream = Stream::None;  // its stream is pinned under (lookup, key)
};

template <class T, std::uint64_t T::*F>
constexpr KeyFn k = key_of<T, F>;

using namespace wire;

constexpr RouterRow kRouterRows[] = {
    {kind_index<ClipTextRequest>, RouteMap::TextOffers, k<ClipTextRequest, &ClipTextRequest::offer_id>, {}, nullptr,
     Change::RecordTransfer, RouteMap::TextTransfers, k<ClipTextRequest, &ClipTextRequest::transfer_id>},
    {kind_index<ClipTextStart>, RouteMap::TextTransfers, k<ClipTextStart, &ClipTextStart::id>, {}, nullptr,
     Change::None, {}, nullptr, Stream::Opens},
    {kind_index<ClipTextChunk>, RouteMap::TextTransfers, k<ClipTextChunk, &ClipTextChunk::id>, {}, nullptr,
     Change::None, {}, nullptr, Stream::Carries},
    {kind_index<ClipTextEnd>, RouteMap::TextTransfers, k<ClipTextEnd, &ClipTextEnd::id>, {}, nullptr,
     Change::RemoveTransfer, RouteMap::TextTransfers, k<ClipTextEnd, &ClipTextEnd::id>, Stream::Closes},
    {kind_index<ClipFilesRequest>, RouteMap::FileOffers, k<ClipFilesRequest, &ClipFilesRequest::batch_id>, {},
     nullptr, Change::RecordTransfer, RouteMap::FileTransfers, k<ClipFilesRequest, &ClipFilesRequest::transfer_id>},
    {kind_index<ClipFilesRequestRange>, RouteMap::FileOffers,
     k<ClipFilesRequestRange, &ClipFilesRequestRange::batch_id>, {}, nullptr, Change::RecordTransfer,
     RouteMap::FileTransfers, k<ClipFilesRequestRange, &ClipFilesRequestRange::transfer_id>},
    {kind_index<ClipFileStart>, RouteMap::FileTransfers, k<ClipFileStart, &ClipFileStart::transfer_id>, {}, nullptr,
     Change::None, {}, nullptr},
    {kind_index<ClipFileChunk>, RouteMap::FileTransfers, k<ClipFileChunk, &ClipFileChunk::transfer_id>, {}, nullptr,
     Change::None, {}, nullptr},
    {kind_index<ClipFileEnd>, RouteMap::FileTransfers, k<ClipFileEnd, &ClipFileEnd::transfer_id>, {}, nullptr,
     Change::None, {}, nullptr},
    {kind_index<ClipFilesEnd>, RouteMap::FileTransfers, k<ClipFilesEnd, &ClipFilesEnd::transfer_id>,
     RouteMap::FileOffers, k<ClipFilesEnd, &ClipFilesEnd::batch_id>, Change::RemoveTransfer, RouteMap::FileTransfers,
     k<ClipFilesEnd, &ClipFilesEnd::transfer_id>},
    {kind_index<ClipFilesCancel>, RouteMap::FileTransfers, k<ClipFilesCancel, &ClipFilesCancel::transfer_id>,
     RouteMap::FileOffers, k<ClipFilesCancel, &ClipFilesCancel::batch_id>, Change::RemoveTransfer,
     RouteMap::FileTransfers, k<ClipFilesCancel, &ClipFilesCancel::transfer_id>},
    {kind_index<ClipFilesMoved>, RouteMap::FileOffers, k<ClipFilesMoved, &ClipFilesMoved::batch_id>, {}, nullptr,
     Change::None, {}, nullptr},
    {kind_index<ClipImageRequest>, RouteMap::ImageOffers, k<ClipImageRequest, &ClipImageRequest::offer_id>, {},
     nullptr, Change::RecordTransfer, RouteMap::ImageTransfers, k<ClipImageRequest, &ClipImageRequest::transfer_id>},
    {kind_index<ClipImageStart>, RouteMap::ImageTransfers, k<ClipImageStart, &ClipImageStart::id>, {}, nullptr,
     Change::None, {}, nullptr, Stream::Opens},
    {kind_index<ClipImageEncodedStart>, RouteMap::ImageTransfers, k<ClipImageEncodedStart, &ClipImageEncodedStart::id>,
     {}, nullptr, Change::None, {}, nullptr, Stream::Opens},
    {kind_index<ClipImageChunk>, RouteMap::ImageTransfers, k<ClipImageChunk, &ClipImageChunk::id>, {}, nullptr,
     Change::None, {}, nullptr, Stream::Carries},
    {kind_index<ClipImageEnd>, RouteMap::ImageTransfers, k<ClipImageEnd, &ClipImageEnd::id>, {}, nullptr,
     Change::RemoveTransfer, RouteMap::ImageTransfers, k<ClipImageEnd, &ClipImageEnd::id>, Stream::Closes},
};

// Offers are meant for everyone; they never have a route of their own.
bool is_offer(const Message& m) {
  return std::holds_alternative<ClipText>(m) || std::holds_alternative<ClipTextOffer>(m) ||
         std::holds_alternative<ClipImageOffer>(m) || std::holds_alternative<ClipFilesOffer>(m);
}

const RouterRow* row_for(const Message& m) {
  for (const auto& row : kRouterRows)
    if (row.kind == m.index()) return &row;
  return nullptr;
}

std::optional<RouteEntry> find_route(ReplyRoutes& routes, const RouterRow& row, const Message& m, Clock::Instant now) {
  if (auto r = use_reply_route(routes[row.lookup], row.key(m), now)) return r;
  if (row.fallback) return use_reply_route(routes[*row.fallback], row.fallback_key(m), now);
  return std::nullopt;
}

// The route of a stream's message. A start pins where its stream goes; the
// stream's data and end follow the pin, even when the transfer's route went
// away or came back meanwhile (a repeated request ends one send of the
// transfer and asks for the next): the peer gets each stream whole or not at
// all, never an end without its start. Data without a pin is routed alone.
struct StreamRoute {
  std::optional<RouteEntry> route;
  bool pinned = false;
};

StreamRoute route_in_stream(ReplyRoutes& routes, const RouterRow& row, const Message& m, Clock::Instant now) {
  auto& pins = routes.streams_of(row.lookup);
  const std::uint64_t id = row.key(m);
  if (row.stream == Stream::Opens) {
    auto route = find_route(routes, row, m, now);
    pins.insert_or_assign(id, StreamPin{route, now});
    return {std::move(route), false};
  }
  auto pin = pins.find(id);
  if (pin == pins.end()) return {find_route(routes, row, m, now), false};
  StreamRoute out{pin->second.route, true};
  if (out.route) use_reply_route(routes[row.lookup], id, now);  // a long stream keeps its route alive
  if (row.stream == Stream::Closes)
    pins.erase(pin);
  else
    pin->second.written = now;
  return out;
}

}  // namespace

ClipboardDestination route_clipboard_message(SharedReplyRoutes& shared, const Message& message, Clock::Instant now) {
  StreamRoute to;
  {
    std::lock_guard lock(shared.mutex);
    prune_reply_routes(shared.routes, now);
    if (const RouterRow* row = row_for(message)) {
      to = row->stream == Stream::None ? StreamRoute{find_route(shared.routes, *row, message, now), false}
                                       : route_in_stream(shared.routes, *row, message, now);
      auto& transfers = shared.routes[row->transfer_map];
      if (row->change == Change::RecordTransfer && to.route)
        record_reply_route(transfers, row->transfer_key(message), to.route->addr, to.route->device_id, now);
      else if (row->change == Change::RemoveTransfer && (to.route || !to.pinned))
        // A stream that never left has no route to end; one recorded since
        // belongs to the next request.
        take_reply_route(transfers, row->transfer_key(message));
    }
  }
  if (to.route) return {ClipboardDestination::Kind::Peer, std::move(to.route)};
  // The rest of a stream whose start was dropped: that drop was the one line.
  if (to.pinned) return {};
  if (is_offer(message)) return {ClipboardDestination::Kind::Broadcast, std::nullopt};
  const std::string ids = clipboard_ids_text(message);
  kOutboundRouterLog.warn_limited(shared.drop_lines,
                                  "[clip:route] dropping targeted clipboard message without route kind={}{}{}",
                                  message_kind_name(message), ids.empty() ? "" : " ", ids);
  return {};
}

}  // namespace pondrel::clipboard_traffic
