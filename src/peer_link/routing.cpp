#include "peer_link/routing.hpp"

#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

#include "common/printable.hpp"
#include "common/text.hpp"
#include "peer_link/bulk_channel.hpp"
#include "peer_link/direct_write.hpp"
#include "peer_link/envelope_ways.hpp"
#include "peer_link/net_trace.hpp"
#include "peer_link/routed_relay.hpp"
#include "wire/message_summary.hpp"
#include "wire/routed.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

void layout_trace(const SocketAddr& addr, const wire::Message& m) {
  const char* how = "direct";
  std::optional<wire::Message> inner;
  const wire::ScreenLayout* layout = std::get_if<wire::ScreenLayout>(&m);
  if (!layout && std::holds_alternative<wire::Routed>(m)) {
    inner = wire::decode_routed_payload(m);
    if (inner) layout = std::get_if<wire::ScreenLayout>(&*inner);
    how = "routed";
  }
  if (!layout) return;
  const std::string to = addr.to_string();
  net_log().warn_limited_for(to, "[net:layout] send {} to={} source={} version={} screens={} deleted={} recent={}",
                             how, to, layout->layout_source_id, layout->layout_version, layout->screens.size(),
                             layout->deleted.size(), layout->recent.size());
}

}  // namespace

bool mark_and_test_bulk(PeerEntry& e, const wire::Message& m, bool sw) {
  if (std::holds_alternative<wire::Routed>(m)) {
    auto inner = wire::decode_routed_payload(m);
    if (!inner || std::holds_alternative<wire::Routed>(*inner)) return false;
    return mark_and_test_bulk(e, *inner, sw);
  }
  auto start = [&](BoundedIdSet& set, std::uint64_t id, std::uint64_t size) {
    if (size > kBulkTransferThreshold) set.insert(id);
    return sw && set.contains(id);
  };
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, wire::ClipText>) {
          return sw && v.data.size() > kBulkTransferThreshold;
        } else if constexpr (std::is_same_v<T, wire::ClipTextOffer>) {
          if (v.size > kBulkTransferThreshold) {
            e.bulk_text_ids.insert(v.offer_id);
            net_log().info("[net:qos] text offer={} marked as low-priority clipboard transfer size={}", v.offer_id,
                           v.size);
          }
          return false;
        } else if constexpr (std::is_same_v<T, wire::ClipFilesOffer>) {
          std::uint64_t total = 0;
          for (const auto& f : v.files) total += f.size;
          if (total > kBulkTransferThreshold) {
            e.bulk_batches.insert(v.batch_id);
            for (const auto& f : v.files) e.bulk_file_ids.insert(f.id);
            net_log().info("[net:qos] batch={} marked as low-priority clipboard transfer total_size={} files={}",
                           v.batch_id, total, v.files.size());
          }
          return false;
        } else if constexpr (std::is_same_v<T, wire::ClipTextStart>) {
          return start(e.bulk_text_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, wire::ClipTextChunk>) {
          return sw && e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipTextEnd>) {
          return e.bulk_text_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, wire::ClipFileStart>) {
          return start(e.bulk_file_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, wire::ClipFileChunk>) {
          return sw && e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipFileEnd>) {
          return e.bulk_file_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, wire::ClipImageStart> || std::is_same_v<T, wire::ClipImageEncodedStart>) {
          return start(e.bulk_image_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, wire::ClipImageChunk>) {
          return sw && e.bulk_image_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, wire::ClipImageEnd>) {
          return e.bulk_image_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, wire::ClipFilesEnd>) {
          return sw && e.bulk_batches.contains(v.batch_id);
        } else {
          return false;
        }
      },
      m);
}

wire::Routed wrap_for_route(const RouteContext& ctx, const wire::Message& m, std::optional<std::string> target) {
  wire::EnvelopeOrigin origin{ctx.local_device_id, ctx.listen_port ? ctx.listen_port->load() : std::uint16_t{0},
                        ctx.origin_seq, ctx.probe_local_address};
  return wire::wrap_routed(origin, m, std::move(target));
}

namespace {

// Where route_message sends: to the peer itself, in an envelope for the
// target device through every peer, or nowhere.
struct RouteWay {
  enum Kind { Direct, Enveloped, Unknown } kind = Unknown;
  std::optional<std::string> target;
};

RouteWay route_way(const RouteContext& ctx, const SocketAddr& addr, const std::optional<std::string>& target_device_id) {
  RouteWay way;
  if (target_device_id) {
    auto t = trim_ascii_space(*target_device_id);
    if (!t.empty()) way.target = std::string(t);
  }
  auto device = ctx.peers->device_at(addr);
  if (device && (!way.target || *device == *way.target))
    way.kind = RouteWay::Direct;
  else if (way.target)
    way.kind = RouteWay::Enveloped;
  return way;
}

void unknown_route(const SocketAddr& addr, const wire::Message& m) {
  net_log().debug(
      "[net:route] dropping targeted message because peer is unavailable and target device is unknown: addr={} "
      "msg={} {}",
      addr.to_string(), wire::message_kind_name(m), wire::message_summary(m));
}

}  // namespace

namespace {

// Whether a message of class `cls` for `target` is a piece of a stream for
// a far machine, which takes its stream's way as it goes.
bool far_stream(const RouteContext& ctx, const std::string& target, wire::TrafficClass cls) {
  return ctx.reach && !ctx.peers->has_device(target) && cls == wire::TrafficClass::LowPriorityData;
}

// The far machine whose stream an envelope is part of; none for anything
// else. The envelope is this core's own, told by its payload's tag: every
// chunk of a stream passes here, and decoding it whole would copy it.
std::optional<std::string> far_stream_target(const RouteContext& ctx, const wire::Message& m) {
  const auto* env = std::get_if<wire::Routed>(&m);
  if (!env || !env->target_device_id || !far_stream(ctx, *env->target_device_id, wire::classify_envelope(*env)))
    return std::nullopt;
  return env->target_device_id;
}

}  // namespace

std::vector<Hop> route_hops(const RouteContext& ctx, const SocketAddr& addr, wire::Message m,
                            std::optional<std::string> target_device_id) {
  const RouteWay way = route_way(ctx, addr, target_device_id);
  std::vector<Hop> hops;
  if (way.kind == RouteWay::Direct) {
    hops.push_back({addr, std::move(m)});
  } else if (way.kind == RouteWay::Enveloped) {
    wire::Message env = wrap_for_route(ctx, m, way.target);
    if (far_stream(ctx, *way.target, wire::classify_message(m))) {
      hops.push_back({addr, std::move(env)});
      return hops;
    }
    for (const auto& peer : envelope_ways(*ctx.peers, ctx.reach, way.target, m)) hops.push_back({peer, env});
  } else {
    unknown_route(addr, m);
  }
  return hops;
}

bool has_route(const RouteContext& ctx, const SocketAddr& addr, const std::optional<std::string>& target_device_id) {
  const RouteWay way = route_way(ctx, addr, target_device_id);
  if (way.kind == RouteWay::Direct) return true;
  if (way.kind != RouteWay::Enveloped) return false;
  if (ctx.peers->has_device(*way.target)) return true;
  return ctx.reach ? ctx.reach->reaches(*way.target) : ctx.peers->size() > 0;
}

std::vector<Hop> broadcast_hops(const RouteContext& ctx, const wire::Message& m) {
  std::vector<Hop> hops;
  if (!is_broadcastable(m)) {
    net_log().warn("[net:route] dropping non-relayable broadcast msg={} {}", wire::message_kind_name(m),
                   wire::message_summary(m));
    return hops;
  }
  const wire::Message env = wrap_for_route(ctx, m, std::nullopt);
  for (const auto& peer : envelope_ways(*ctx.peers, ctx.reach, std::nullopt, m)) hops.push_back({peer, env});
  return hops;
}

namespace {

template <class M>
asio::awaitable<bool> deliver_to_peer_as(const RouteContext& ctx, const SocketAddr& addr, M& m,
                                         const LeaveWait& leave = {});

// Each hop in turn, each finished before the next starts.
asio::awaitable<void> deliver_hops(const RouteContext& ctx, std::vector<Hop> hops) {
  for (auto& hop : hops) co_await deliver_hop(ctx, hop.to, std::move(hop.message));
}

}  // namespace

asio::awaitable<void> route_message(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                                    std::optional<std::string> target_device_id) {
  if (wire::is_realtime_input(m) && route_way(ctx, addr, target_device_id).kind == RouteWay::Direct) {
    co_await enqueue_outbound(ctx, addr, m);
    co_return;
  }
  co_await deliver_hops(ctx, route_hops(ctx, addr, m, std::move(target_device_id)));
}

asio::awaitable<void> route_message(const RouteContext& ctx, const SocketAddr& addr, wire::Message&& m,
                                    std::optional<std::string> target_device_id) {
  if (wire::is_realtime_input(m)) {
    co_await route_message(ctx, addr, std::as_const(m), std::move(target_device_id));
    co_return;
  }
  co_await deliver_hops(ctx, route_hops(ctx, addr, std::move(m), std::move(target_device_id)));
}

asio::awaitable<void> broadcast_message(const RouteContext& ctx, const wire::Message& m) {
  co_await deliver_hops(ctx, broadcast_hops(ctx, m));
}

namespace {

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

struct SenderPick {
  enum Kind { None, Primary, Bulk, Wait } kind = None;
  std::optional<OutboundSender> sender;
  std::uint64_t bulk_channel = 0;
  bool fell_back = false;  // wanted the bulk channel, found none
};

enum class Marking { Mark, TestOnly, PrimaryOnly };

// Under the table lock: the queue the message goes to. Clipboard data
// waits while a closed bulk channel's queue is being moved to the primary
// queue, so it lands behind what was sent before it.
SenderPick pick_sender(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m, Marking marking) {
  SenderPick p;
  const bool data = wire::classify_message(m) == wire::TrafficClass::LowPriorityData;
  const bool found = ctx.peers->with_entry(addr, [&](PeerEntry& e) {
    if (data && e.bulk_requeueing != 0) {
      p.kind = SenderPick::Wait;
      return;
    }
    bool bulk = marking == Marking::Mark ? mark_and_test_bulk(e, m, ctx.bulk_switch)
                                         : ctx.bulk_switch && wants_bulk_channel(e, m);
    // Envelopes stay on the primary connection, where the peer relays them;
    // a bulk channel carries plain clipboard messages only.
    if (bulk && !std::holds_alternative<wire::Routed>(m)) {
      if (e.bulk_sender && marking != Marking::PrimaryOnly) {
        p.kind = SenderPick::Bulk;
        p.sender = *e.bulk_sender;
        p.bulk_channel = e.bulk_channel;
        return;
      }
      // The rest of this transfer follows on the primary connection too,
      // in order, instead of being split over two connections.
      unmark_bulk_transfer(e, m);
      p.fell_back = true;
    }
    p.kind = SenderPick::Primary;
    p.sender = e.outbound_sender;
  });
  if (!found) p.kind = SenderPick::None;
  return p;
}

asio::awaitable<void> open_bulk_if_asked(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                                         bool first) {
  if (!ctx.bulk_switch || !ctx.open_bulk_channel) co_return;
  bool ask = false;
  ctx.peers->with_entry(addr, [&](PeerEntry& e) {
    if (e.bulk_sender) return;
    ask = first ? asks_for_bulk_channel(e, m) : wants_bulk_channel(e, m);
  });
  if (!ask) co_return;
  auto opening = ctx.open_bulk_channel(addr);
  co_await std::move(opening);
}

}  // namespace

namespace {

asio::awaitable<bool> enqueue_bulk_as(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                      QosTimes& qos) {
  co_return co_await enqueue_bulk(addr, sender, m, qos);
}
asio::awaitable<bool> enqueue_bulk_as(const SocketAddr& addr, OutboundSender& sender, wire::Message& m, QosTimes& qos) {
  co_return co_await enqueue_bulk_taking(addr, sender, m, qos);
}
asio::awaitable<EnqueueOutcome> enqueue_primary_as(const SocketAddr& addr, OutboundSender& sender,
                                                   const wire::Message& m, QosTimes& qos, const LeaveWait& leave) {
  co_return co_await enqueue_primary(addr, sender, m, qos, leave);
}
asio::awaitable<EnqueueOutcome> enqueue_primary_as(const SocketAddr& addr, OutboundSender& sender, wire::Message& m,
                                                   QosTimes& qos, const LeaveWait& leave) {
  co_return co_await enqueue_primary_taking(addr, sender, m, qos, leave);
}

// M is const wire::Message (copied onto a queue) or wire::Message, which
// either queue takes as it is: a file's chunks are not copied once more.
// true: `leave` took it out of a wait for room, not queued.
template <class M>
asio::awaitable<bool> deliver_to_peer_as(const RouteContext& ctx, const SocketAddr& addr, M& m,
                                         const LeaveWait& leave) {
  note_realtime_input(m, *ctx.qos);
  layout_trace(addr, m);
  co_await open_bulk_if_asked(ctx, addr, m, true);
  // Clipboard data is never dropped for want of a bulk channel: without a
  // working one it goes on the primary connection.
  Marking marking = Marking::Mark;
  bool retried = false;
  for (;;) {
    SenderPick p = pick_sender(ctx, addr, m, marking);
    if (p.kind == SenderPick::Wait) {
      co_await pause(ctx.qos->poll_step);
      continue;
    }
    if (p.kind == SenderPick::None) co_return false;
    if (p.kind == SenderPick::Primary) {
      if (p.fell_back)
        net_log().info(
            "[net:bulk] sending clipboard transfer on the primary connection because bulk channel is unavailable: "
            "addr={} msg={} {}",
            addr.to_string(), wire::message_kind_name(m), wire::clipboard_detail(m));
      co_return co_await enqueue_primary_as(addr, *p.sender, m, *ctx.qos, leave) == EnqueueOutcome::Left;
    }
    if (co_await enqueue_bulk_as(addr, *p.sender, m, *ctx.qos)) co_return false;
    ctx.peers->clear_bulk_sender(addr, p.bulk_channel);
    if (retried) {
      marking = Marking::PrimaryOnly;
      continue;
    }
    retried = true;
    net_log().warn("[net:bulk] retrying clipboard message on fresh channel after bulk queue closed: addr={} msg={} {}",
                   addr.to_string(), wire::message_kind_name(m), wire::clipboard_detail(m));
    co_await open_bulk_if_asked(ctx, addr, m, false);
    marking = Marking::TestOnly;
  }
}

}  // namespace

asio::awaitable<void> deliver_hop(const RouteContext& ctx, SocketAddr to, wire::Message&& m) {
  const auto machine = far_stream_target(ctx, m);
  if (!machine) {
    co_await deliver_to_peer_as(ctx, to, m);
    co_return;
  }
  std::optional<std::string> left;
  for (;;) {
    const auto link = ctx.reach->stream_way_to(*machine);
    const auto way = link ? ctx.peers->address_of_device(*link) : std::nullopt;
    if (left)
      net_log().info_limited("[net:route] stream way stopped answering device={} left={} taken={}",
                             printable(*machine), printable(*left), printable(link.value_or("none")));
    if (!way) {
      net_log().debug("[net:route] dropping stream data for a machine no way reaches: device={} msg={}",
                      printable(*machine), wire::message_kind_name(m));
      co_return;
    }
    // Named: g++ 12 mishandles temporaries inside a co_await expression.
    const LeaveWait leave = [&] { return ctx.reach->leaves_way(*machine, *link); };
    if (!co_await deliver_to_peer_as(ctx, *way, m, leave)) co_return;
    left = link;
  }
}

asio::awaitable<void> deliver_to_peer(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m) {
  co_await deliver_to_peer_as(ctx, addr, m);
}

asio::awaitable<void> deliver_to_peer(const RouteContext& ctx, const SocketAddr& addr, wire::Message&& m) {
  co_await deliver_to_peer_as(ctx, addr, m);
}

asio::awaitable<void> enqueue_outbound(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m) {
  if (!wire::is_realtime_input(m)) {
    co_await deliver_to_peer(ctx, addr, m);
    co_return;
  }
  note_realtime_input(m, *ctx.qos);
  auto sender = ctx.peers->outbound_sender(addr);
  if (!sender) {
    write_trace("enqueue_missing_peer", addr, std::nullopt, m, 0, "primary_sender=none");
    co_return;
  }
  co_await enqueue_realtime(addr, *sender, m, *ctx.qos);
}

}  // namespace pondrel::peer_link

namespace pondrel::peer_link {

namespace {

void send_realtime_by(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m, OutboundWay& way) {
  // Traced links keep every step's line, so their input takes the queue.
  if (way.direct && !net_trace_enabled() && way.direct->try_write(m, way.sender) != DirectWrite::Outcome::Shut)
    return;
  enqueue_realtime_here(addr, way.sender, m, *ctx.qos);
}

}  // namespace

bool enqueue_outbound_here(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m) {
  if (!wire::is_realtime_input(m)) return false;
  note_realtime_input(m, *ctx.qos);
  auto way = ctx.peers->outbound_way(addr);
  if (!way) {
    write_trace("enqueue_missing_peer", addr, std::nullopt, m, 0, "primary_sender=none");
    return true;
  }
  send_realtime_by(ctx, addr, m, *way);
  return true;
}

bool route_input_here(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                      std::optional<std::string> target_device_id) {
  if (!wire::is_realtime_input(m)) return false;
  const RouteWay way = route_way(ctx, addr, target_device_id);
  if (way.kind == RouteWay::Direct) return enqueue_outbound_here(ctx, addr, m);
  if (way.kind == RouteWay::Unknown) {
    unknown_route(addr, m);
    return true;
  }
  // As deliver_to_peer to every peer: an envelope of input is realtime
  // input itself, never takes a bulk channel and never waits for one.
  const wire::Message env = wrap_for_route(ctx, m, way.target);
  for (const auto& peer : envelope_ways(*ctx.peers, ctx.reach, way.target, m)) {
    note_realtime_input(env, *ctx.qos);
    SenderPick p = pick_sender(ctx, peer, env, Marking::Mark);
    if (p.kind == SenderPick::Primary) enqueue_input_primary_here(peer, *p.sender, env, *ctx.qos);
  }
  return true;
}

bool route_move_at_once(const RouteContext& ctx, const SocketAddr& addr, const wire::Message& m,
                        const std::optional<std::string>& target_device_id) {
  if (!std::holds_alternative<wire::MouseMove>(m)) return false;
  // The ways route_way tells apart, from one look at the peer table: every
  // move of a stream comes here, on a thread whose caches have gone cold.
  std::string_view target;
  if (target_device_id) target = trim_ascii_space(*target_device_id);
  if (auto way = ctx.peers->outbound_way_to(addr, target)) {
    note_realtime_input(m, *ctx.qos);
    send_realtime_by(ctx, addr, m, *way);
    return true;
  }
  // An envelope is not a plain move: it may wait for queue room.
  if (!target.empty()) return false;
  unknown_route(addr, m);
  return true;
}

}  // namespace pondrel::peer_link
