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
#include "common/log_repeats.hpp"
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
// Nothing ends the route of a volume's read (its transfer has no end
// message), and a peer may send offers and requests as fast as it likes:
// beyond this many routes of one peer in one map, that peer's least
// recently written go, down to half, so neither a folder read file by file
// nor a flood holds memory by the count for the 1800 s. Transfers under way
// are far fewer and keep their routes fresh.
inline constexpr std::size_t kReplyRoutesPerPeer = 4096;

using RouteTable = std::unordered_map<std::uint64_t, RouteEntry>;

// Where a stream this machine sends (a start, its data, its end) goes: the
// peer its start went to, or nowhere when the start found no route. A
// stream is never cut into a part that leaves and a part that does not.
struct StreamPin {
  std::optional<RouteEntry> route;
  Clock::Instant written{};
};
using StreamTable = std::unordered_map<std::uint64_t, StreamPin>;

constexpr std::array<std::size_t, kRouteMapCount> first_count_at() {
  std::array<std::size_t, kRouteMapCount> at{};
  at.fill(kReplyRoutesPerPeer / 2);
  return at;
}

struct ReplyRoutes {
  std::array<RouteTable, kRouteMapCount> maps;
  // The streams under way, by the transfer map and id their data is sent under.
  std::array<StreamTable, kRouteMapCount> streams;
  // No entry was written before this (the oldest left by the last prune, or
  // that prune's time for those written since): a prune that finds nothing
  // can have aged out returns without a walk over every route, which a
  // stream of thousands of per-file requests would pay per message.
  std::optional<Clock::Instant> written_floor;
  // The size past which each map's peers are counted next: at most half a
  // share past its size at the last count, so the walk is paid once per so
  // many routes rather than per message, and a peer never holds more than
  // one and a half shares.
  std::array<std::size_t, kRouteMapCount> count_check_at = first_count_at();
  // The same for the stream pins: a stream cut short keeps its pin until it
  // ages out.
  std::array<std::size_t, kRouteMapCount> stream_check_at = first_count_at();
  RouteTable& operator[](RouteMap m) { return maps[static_cast<std::size_t>(m)]; }
  StreamTable& streams_of(RouteMap m) { return streams[static_cast<std::size_t>(m)]; }
  const RouteTable& operator[](RouteMap m) const { return maps[static_cast<std::size_t>(m)]; }
};

// The table and the mutex that the worker and the outbound router share.
struct SharedReplyRoutes {
  explicit SharedReplyRoutes(const Clock& clock = system_clock()) : drop_lines(clock) {}

  std::mutex mutex;
  ReplyRoutes routes;  // guarded by mutex
  // The lines of messages dropped for want of a route: a peer that keeps
  // asking for transfers this machine never offered makes a flood of them,
  // counted here past the first few.
  log::RepeatGate drop_lines;
};

// Inserts or replaces the entry, stamped now.
void record_reply_route(RouteTable& map, std::uint64_t id, const SocketAddr& addr,
                        const std::optional<std::string>& device_id, Clock::Instant now);
std::optional<RouteEntry> take_reply_route(RouteTable& map, std::uint64_t id);
// The entry, stamped now: a route that is in use does not age out, however
// long its transfer runs.
std::optional<RouteEntry> use_reply_route(RouteTable& map, std::uint64_t id, Clock::Instant now);
// Removes entries and stream pins older than the limit (one exactly that old
// stays), and a peer's least recently written routes beyond its share.
void prune_reply_routes(ReplyRoutes& routes, Clock::Instant now);

}  // namespace pondrel::clipboard_traffic
