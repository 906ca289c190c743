#include "peer_link/relay_lanes.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <utility>

#include "common/printable.hpp"
#include "peer_link/envelope_ways.hpp"
#include "peer_link/net_state.hpp"
#include "peer_link/net_trace.hpp"
#include "peer_link/outbound_queue.hpp"
#include "wire/message_summary.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

enum class Lane { Data, Rest };

// On the peer's primary queue, as a relay always went (an envelope never
// takes a bulk channel). Data keeps out of the queue's last places; the
// rest waits for a place as long as it takes, never dropped for room here:
// it waits in a lane of this peer's alone, whose bounds are the limit.
asio::awaitable<void> deliver_relayed(std::weak_ptr<NetState> weak, SocketAddr to, wire::Message m, Lane lane) {
  auto net = weak.lock();
  if (!net) co_return;
  auto sender = net->peer_table.outbound_sender(to);
  if (!sender) co_return;
  if (lane == Lane::Data) {
    co_await enqueue_primary_taking(to, *sender, m, net->qos);
    co_return;
  }
  // Closed: the link is gone, and the lane drops what it holds.
  (void)co_await sender->async_send(std::move(m));
}

LaneWays relay_ways(std::weak_ptr<NetState> net, Lane lane) {
  LaneWays ways;
  ways.deliver = [net, lane](SocketAddr to, wire::Message m) { return deliver_relayed(net, to, std::move(m), lane); };
  ways.linked = [net](const SocketAddr& to) {
    auto state = net.lock();
    if (!state) return false;
    auto sender = state->peer_table.outbound_sender(to);
    return sender && !sender->is_closed();
  };
  ways.refused = [lane](const SocketAddr& to, const wire::Message& m, std::size_t waiting) {
    const std::string addr = to.to_string();
    net_log().warn_limited_for(addr,
                               "[net:route] peer not taking relayed messages; dropping addr={} lane={} msg={} {} "
                               "waiting={}",
                               addr, lane == Lane::Data ? "data" : "rest", wire::message_kind_name(m),
                               wire::message_summary(m), waiting);
  };
  return ways;
}

// Where a stream begins or ends (a batch's end too): what a receiver needs
// to tell a whole stream from one that lost part of its data on the way.
bool is_stream_edge(const wire::Message& m) {
  return std::holds_alternative<wire::ClipTextStart>(m) || std::holds_alternative<wire::ClipTextEnd>(m) ||
         std::holds_alternative<wire::ClipFileStart>(m) || std::holds_alternative<wire::ClipFileEnd>(m) ||
         std::holds_alternative<wire::ClipFilesEnd>(m) || std::holds_alternative<wire::ClipImageStart>(m) ||
         std::holds_alternative<wire::ClipImageEncodedStart>(m) || std::holds_alternative<wire::ClipImageEnd>(m);
}

}  // namespace

RelayLanes::RelayLanes(asio::any_io_executor executor, std::weak_ptr<NetState> net, RelayBounds bounds,
                       const Clock& clock)
    : net_(net),
      taking_within_(bounds.taking_within),
      data_(std::make_shared<PeerLanes>(executor, relay_ways(net, Lane::Data), nullptr, bounds.data, clock)),
      rest_(std::make_shared<PeerLanes>(executor, relay_ways(net, Lane::Rest), nullptr, bounds.rest, clock)) {
  if (auto state = net.lock())
    stopping_ = state->stop.on_fire([data = data_, rest = rest_] {
      data->stop();
      rest->stop();
    });
}

RelayLanes::~RelayLanes() { stop(); }

asio::awaitable<void> RelayLanes::pass_on(const SocketAddr& from, const wire::Routed& envelope,
                                          const wire::Message& inner, std::optional<Clock::Instant> read_since) {
  const std::vector<SocketAddr> to = ways(from, envelope, inner, read_since);
  if (to.empty()) co_return;
  co_await room_for(to, inner);
  relay(to, envelope, inner);
}

void RelayLanes::pass_on_input(const SocketAddr& from, const wire::Routed& envelope, const wire::Message& inner,
                               std::optional<Clock::Instant> read_since) {
  const std::vector<SocketAddr> to = ways(from, envelope, inner, read_since);
  if (!to.empty()) relay(to, envelope, inner);
}

std::vector<SocketAddr> RelayLanes::ways(const SocketAddr& from, const wire::Routed& envelope,
                                         const wire::Message& inner, std::optional<Clock::Instant> read_since) const {
  auto net = net_.lock();
  if (!net) return {};
  if (read_since && net->stall && wire::is_press(inner) && net->stall->waited(*read_since)) {
    net_log().info_limited("[net:route] not relaying input that waited through a stall origin={} msg={}",
                           printable(envelope.origin_device_id), wire::message_kind_name(inner));
    return {};
  }
  return envelope_ways(net->peer_table, &net->reach, envelope.target_device_id, inner, from);
}

void RelayLanes::relay(const std::vector<SocketAddr>& to, const wire::Routed& envelope, const wire::Message& inner) {
  const bool data = wire::classify_message(inner) == wire::TrafficClass::LowPriorityData;
  PeerLanes& lanes = data ? *data_ : *rest_;
  LanePush how;
  how.keep = data ? is_stream_edge(inner) : is_release(inner);
  for (const auto& peer : to) lanes.push(peer, wire::Message(envelope), how);
}

asio::awaitable<void> RelayLanes::room_for(const std::vector<SocketAddr>& to, const wire::Message& inner) {
  if (wire::classify_message(inner) != wire::TrafficClass::LowPriorityData || !data_filling(to)) co_return;
  // Looked at again every few milliseconds: a lane that fills at this
  // link's pace drains at its peer's, a place at a time.
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (data_filling(to)) {
    pause.expires_after(std::chrono::milliseconds(2));
    co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

bool RelayLanes::data_filling(const std::vector<SocketAddr>& to) const {
  for (const auto& peer : to)
    if (data_->filling(peer, taking_within_)) return true;
  return false;
}

void RelayLanes::stop() {
  data_->stop();
  rest_->stop();
}

std::size_t RelayLanes::queued(const SocketAddr& to) const { return data_->queued(to) + rest_->queued(to); }

}  // namespace pondrel::peer_link
