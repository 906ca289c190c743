#include "net/routing.hpp"

#include <fmt/format.h>

#include "net/message_summary.hpp"
#include "net/net_trace.hpp"
#include "net/routed.hpp"
#include "net/routed_relay.hpp"
#include "net/traffic_class.hpp"

namespace pondrel::net {

namespace {

constexpr std::uint64_t kLargeTransfer = 0x80000;

std::string trimmed(const std::string& s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

void layout_trace(const SocketAddr& addr, const Message& m) {
  const char* how = "direct";
  std::optional<Message> inner;
  const ScreenLayout* layout = std::get_if<ScreenLayout>(&m);
  if (!layout && std::holds_alternative<Routed>(m)) {
    inner = decode_routed_payload(m);
    if (inner) layout = std::get_if<ScreenLayout>(&*inner);
    how = "routed";
  }
  if (!layout) return;
  net_log().warn("[net:layout] send {} to={} source={} version={} screens={} deleted={} recent={}", how,
                 addr.to_string(), layout->layout_source_id, layout->layout_version, layout->screens.size(),
                 layout->deleted.size(), layout->recent.size());
}

}  // namespace

bool mark_and_test_bulk(PeerEntry& e, const Message& m, bool sw) {
  if (std::holds_alternative<Routed>(m)) {
    auto inner = decode_routed_payload(m);
    if (!inner || std::holds_alternative<Routed>(*inner)) return false;
    return mark_and_test_bulk(e, *inner, sw);
  }
  auto start = [&](BoundedIdSet& set, std::uint64_t id, std::uint64_t size) {
    if (size > kLargeTransfer) set.insert(id);
    return sw && set.contains(id);
  };
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClipText>) {
          return sw && v.data.size() > kLargeTransfer;
        } else if constexpr (std::is_same_v<T, ClipTextOffer>) {
          if (v.size > kLargeTransfer) {
            e.bulk_text_ids.insert(v.offer_id);
            net_log().info("[net:qos] text offer={} marked as low-priority clipboard transfer size={}", v.offer_id,
                           v.size);
          }
          return false;
        } else if constexpr (std::is_same_v<T, ClipFilesOffer>) {
          std::uint64_t total = 0;
          for (const auto& f : v.files) total += f.size;
          if (total > kLargeTransfer) {
            e.bulk_batches.insert(v.batch_id);
            for (const auto& f : v.files) e.bulk_file_ids.insert(f.id);
            net_log().info("[net:qos] batch={} marked as low-priority clipboard transfer total_size={} files={}",
                           v.batch_id, total, v.files.size());
          }
          return false;
        } else if constexpr (std::is_same_v<T, ClipTextStart>) {
          return start(e.bulk_text_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, ClipTextChunk>) {
          return sw && e.bulk_text_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipTextEnd>) {
          return e.bulk_text_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, ClipFileStart>) {
          return start(e.bulk_file_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, ClipFileChunk>) {
          return sw && e.bulk_file_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipFileEnd>) {
          return e.bulk_file_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, ClipImageStart> || std::is_same_v<T, ClipImageEncodedStart>) {
          return start(e.bulk_image_ids, v.id, v.size);
        } else if constexpr (std::is_same_v<T, ClipImageChunk>) {
          return sw && e.bulk_image_ids.contains(v.id);
        } else if constexpr (std::is_same_v<T, ClipImageEnd>) {
          return e.bulk_image_ids.erase(v.id) && sw;
        } else if constexpr (std::is_same_v<T, ClipFilesEnd>) {
          return sw && e.bulk_batches.contains(v.batch_id);
        } else {
          return false;
        }
      },
      m);
}

Routed wrap_for_route(const RouteContext& ctx, const Message& m, std::optional<std::string> target) {
  EnvelopeOrigin origin{ctx.local_device_id, ctx.listen_port ? ctx.listen_port->load() : std::uint16_t{0},
                        ctx.origin_seq, ctx.probe_local_address};
  return wrap_routed(origin, m, std::move(target));
}

asio::awaitable<void> route_message(const RouteContext& ctx, const SocketAddr& addr, const Message& m,
                                    std::optional<std::string> target_device_id) {
  std::optional<std::string> target;
  if (target_device_id) {
    auto t = trimmed(*target_device_id);
    if (!t.empty()) target = std::move(t);
  }
  auto device = ctx.peers->device_at(addr);
  const bool direct = device && (!target || *device == *target);
  if (direct) {
    if (is_realtime_input(m))
      co_await enqueue_outbound(ctx, addr, m);
    else
      co_await deliver_to_peer(ctx, addr, m);
    co_return;
  }
  if (target) {
    const Message env = wrap_for_route(ctx, m, target);
    co_await deliver_to_all_peers(ctx, env);
    co_return;
  }
  net_log().debug(
      "[net:route] dropping targeted message because peer is unavailable and target device is unknown: addr={} "
      "msg={} {}",
      addr.to_string(), message_kind_name(m), message_summary(m));
}

asio::awaitable<void> broadcast_message(const RouteContext& ctx, const Message& m) {
  if (!is_broadcastable(m)) {
    net_log().warn("[net:route] dropping non-relayable broadcast msg={} {}", message_kind_name(m),
                   message_summary(m));
    co_return;
  }
  const Message env = wrap_for_route(ctx, m, std::nullopt);
  co_await deliver_to_all_peers(ctx, env);
}

asio::awaitable<void> deliver_to_all_peers(const RouteContext& ctx, const Message& m) {
  for (const auto& addr : ctx.peers->addresses()) co_await deliver_to_peer(ctx, addr, m);
}

asio::awaitable<void> deliver_to_peer(const RouteContext& ctx, const SocketAddr& addr, const Message& m) {
  note_realtime_input(m, *ctx.qos);
  layout_trace(addr, m);
  // The bulk channel is dialled by its own part; until it is up, bulk data
  // is dropped rather than put on the primary queue ahead of input.
  std::optional<OutboundSender> sender;
  bool bulk = false;
  bool found = ctx.peers->with_entry(addr, [&](PeerEntry& e) {
    bulk = mark_and_test_bulk(e, m, ctx.bulk_switch);
    if (bulk) {
      if (e.bulk_sender) sender = *e.bulk_sender;
    } else {
      sender = e.outbound_sender;
    }
  });
  if (!found) co_return;
  if (!bulk) {
    co_await enqueue_primary(addr, *sender, m, *ctx.qos);
    co_return;
  }
  if (!sender) {
    net_log().warn(
        "[net:bulk] dropping experimental bulk clipboard payload because bulk channel is unavailable: addr={} msg={} "
        "{}",
        addr.to_string(), message_kind_name(m), clipboard_detail(m));
    co_return;
  }
  if (!co_await enqueue_bulk(addr, *sender, m, *ctx.qos)) {
    ctx.peers->clear_bulk_sender(addr);
    net_log().warn(
        "[net:bulk] dropping bulk clipboard message instead of falling back to primary realtime channel: addr={} "
        "msg={} {}",
        addr.to_string(), message_kind_name(m), clipboard_detail(m));
  }
}

asio::awaitable<void> enqueue_outbound(const RouteContext& ctx, const SocketAddr& addr, const Message& m) {
  if (!is_realtime_input(m)) {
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

}  // namespace pondrel::net
