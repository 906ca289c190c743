#pragma once
// Which peer sent each clipboard offer and request, so that answers, data
// and cancels go back to that peer rather than to everyone.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/socket_addr.hpp"

namespace pondrel::clipboard_traffic {

struct RouteEntry {
  SocketAddr addr;
  std::optional<std::string> device_id;
  Clock::Instant written{};
};

enum class RouteMap : std::uint8_t { TextOffers, TextTransfers, FileOffers, FileTransfers, ImageOffers, ImageTransfers };
inline constexpr std::size_t kRouteMapCount = 6;

// Routes of offers and transfers nobody used for this long are forgotten.
inline constexpr std::chrono::seconds kReplyRouteMaxAge{1800};

using RouteTable = std::unordered_map<std::uint64_t, RouteEntry>;

// Where a stream this machine sends (a start, its data, its end) goes: the
// peer its start went to, or nowhere when the start found no route. A
// stream is never cut into a part that leaves and a part that does not.
struct StreamPin {
  std::optional<RouteEntry> route;
  Clock::Instant written{};
};
using StreamTable = std::unordered_map<std::uint64_t, StreamPin>;

struct ReplyRoutes {
  std::array<RouteTable, kRouteMapCount> maps;
  // The streams under way, by the transfer map and id their data is sent under.
  std::array<StreamTable, kRouteMapCount> streams;
  // No entry was written before this (the oldest left by the last prune, or
  // that prune's time for those written since): a prune that finds nothing
  // can have aged out returns without a walk over every route, which a
  // stream of thousands of per-file requests would pay per message.
  std::optional<Clock::Instant> written_floor;
  RouteTable& operator[](RouteMap m) { return maps[static_cast<std::size_t>(m)]; }
  StreamTable& streams_of(RouteMap m) { return streams[static_cast<std::size_t>(m)]; }
  const RouteTable& operator[](RouteMap m) const { return maps[static_cast<std::size_t>(m)]; }
};

// The table and the mutex that the worker and the outbound router share.
struct SharedReplyRoutes {
  std::mutex mutex;
  ReplyRoutes routes;  // guarded by mutex
};

// Inserts or replaces the entry, stamped now.
void record_reply_route(RouteTable& map, std::uint64_t id, const SocketAddr& addr,
                        const std::optional<std::string>& device_id, Clock::Instant now);
std::optional<RouteEntry> take_reply_route(RouteTable& map, std::uint64_t id);
// The entry, stamped now: a route that is in use does not age out, however
// long its transfer runs.
std::optional<RouteEntry> use_reply_route(RouteTable& map, std::uint64_t id, Clock::Instant now);
// Removes entries and stream pins older than the limit (one exactly that old
// stays).
void prune_reply_routes(ReplyRoutes& routes, Clock::Instant now);

}  // namespace pondrel::clipboard_traffic
