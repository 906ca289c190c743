#include "clipboard_traffic/outbound_router.hpp"

#include <asio/this_coro.hpp>

#include <deque>

#include "clipboard_traffic/message_keys.hpp"
#include "common/log.hpp"
#include "wire/message_summary.hpp"
#include "wire/traffic_class.hpp"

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

}  // namespace

bool is_clipboard_request(const Message& m) {
  return std::holds_alternative<ClipTextRequest>(m) || std::holds_alternative<ClipImageRequest>(m) ||
         std::holds_alternative<ClipFilesRequest>(m) || std::holds_alternative<ClipFilesRequestRange>(m);
}

namespace {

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

ClipboardDestination route_clipboard_message(SharedReplyRoutes& shared, const clipboard_engine::Outgoing& out,
                                             Clock::Instant now) {
  if (!out.to) return route_clipboard_message(shared, out.message, now);
  const RouteEntry to{out.to->addr, out.to->device_id, now};
  std::lock_guard lock(shared.mutex);
  prune_reply_routes(shared.routes, now);
  // The end of an answer ends the route its request left, when that route
  // is still this peer's: another peer that asked under the same id keeps
  // its own.
  if (const RouterRow* row = row_for(out.message); row && row->change == Change::RemoveTransfer) {
    auto& transfers = shared.routes[row->transfer_map];
    if (auto it = transfers.find(row->transfer_key(out.message));
        it != transfers.end() && it->second.addr == to.addr && it->second.device_id == to.device_id)
      transfers.erase(it);
  }
  return {ClipboardDestination::Kind::Peer, to};
}

namespace {

// An envelope is named by what it carries.
std::string kind_and_ids(const wire::Message& m) {
  std::optional<wire::Message> inner;
  if (std::holds_alternative<wire::Routed>(m)) inner = wire::decode_routed_payload(m);
  const wire::Message& named = inner ? *inner : m;
  const std::string ids = clipboard_ids_text(named);
  return std::string(wire::message_kind_name(named)) + (ids.empty() ? "" : " ") + ids;
}

void refused_line(const SocketAddr& to, const wire::Message& m, std::size_t waiting) {
  kOutboundRouterLog.warn_limited("[clip:route] peer not taking its clipboard messages; dropping addr={} kind={} waiting={}",
                                  to.to_string(), kind_and_ids(m), waiting);
}

// The router's lanes: the delivery's ways, and the router's line for what
// they refuse.
std::shared_ptr<peer_link::PeerLanes> router_lanes(asio::any_io_executor executor, const OutboundRouterInputs& in) {
  peer_link::LaneWays ways = in.delivery.lanes;
  ways.refused = refused_line;
  return std::make_shared<peer_link::PeerLanes>(std::move(executor), std::move(ways), in.running, in.bounds);
}

// Stream data is bounded by its credit, held in each lane it enters; any
// other message (no credit) by the lane.
peer_link::LanePush credited(const std::shared_ptr<clipboard_engine::StreamCredit::Taken>& share,
                             const SocketAddr& to) {
  peer_link::LanePush how;
  if (share)
    how.hold =
        std::make_shared<clipboard_engine::StreamCredit::Held>(clipboard_engine::StreamCredit::hold(share, to));
  return how;
}

}  // namespace

// No lane keeps anything and no sender waits any more.
static void end_lanes(peer_link::PeerLanes& lanes, clipboard_engine::StreamCredit* credit) {
  lanes.stop();
  if (credit) credit->close();
}

// One message off the channel: its credit taken, its way found, and a copy
// in the lane of every peer it goes to; a request that finds no way is
// handed back.
static void pass_on(OutboundRouterInputs& in, peer_link::PeerLanes& lanes, clipboard_engine::Outgoing out) {
  auto share = in.credit ? in.credit->take(out) : nullptr;
  auto to = route_clipboard_message(*in.routes, out, in.clock->now());
  std::optional<wire::Message> request;
  if (in.undelivered && is_clipboard_request(out.message)) request = out.message;
  std::vector<peer_link::Hop> hops;
  if (to.kind == ClipboardDestination::Kind::Peer) hops = in.delivery.route(*to.peer, std::move(out.message));
  else if (to.kind == ClipboardDestination::Kind::Broadcast) hops = in.delivery.broadcast(std::move(out.message));
  if (request && hops.empty()) in.undelivered(std::move(*request));
  for (auto& hop : hops) lanes.push(hop.to, std::move(hop.message), credited(share, hop.to));
}

// Ends the lanes when the router goes, also when the runtime is torn down
// with the router waiting. Outside the unnamed namespace: it lives in the
// router's coroutine frame.
struct OutboundRouterEnd {
  std::shared_ptr<peer_link::PeerLanes> lanes;
  std::shared_ptr<clipboard_engine::StreamCredit> credit;
  ~OutboundRouterEnd() { end_lanes(*lanes, credit.get()); }
};

asio::awaitable<void> run_clipboard_outbound_router(OutboundRouterInputs in) {
  auto executor = co_await asio::this_coro::executor;
  const OutboundRouterEnd end{router_lanes(executor, in), in.credit};
  CancelSignal::Subscription stopping;
  if (in.stop)
    stopping = in.stop->on_fire([lanes = end.lanes, credit = in.credit] { end_lanes(*lanes, credit.get()); });
  std::deque<clipboard_engine::Outgoing> taken;
  while (in.running->load()) {
    // What is queued already is taken at once, without a wait: a file's or
    // a text's chunks come in a stream, and a sender waiting for room is
    // woken once per take rather than once per chunk.
    if (taken.empty() && in.outbound.try_recv_batch(taken, kClipboardRouterBatch) == channel::RecvStatus::Closed)
      co_return;
    if (taken.empty()) {
      // Named first: g++ 12 mishandles temporaries inside a co_await expression.
      auto next = co_await in.outbound.async_recv();
      if (!next) co_return;
      taken.push_back(std::move(*next));
    }
    pass_on(in, *end.lanes, std::move(taken.front()));
    taken.pop_front();
  }
}

}  // namespace pondrel::clipboard_traffic
