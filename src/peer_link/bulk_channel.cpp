#include "peer_link/bulk_channel.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "crypto/auth_proof.hpp"
#include "crypto/share_keys.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/link_io.hpp"
#include "peer_link/link_watch.hpp"
#include "peer_link/net_trace.hpp"
#include "wire/message_summary.hpp"

namespace pondrel::peer_link {

namespace {

using steady = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_bulk_channel_counter{1};

// About this much clipboard payload goes out in one socket write.
constexpr std::size_t kGatherBytes = 256 * 1024;

// The most frames a reader hands over at once.
constexpr std::size_t kBulkDeliverBatch = 64;

std::size_t held_bytes(const std::deque<wire::Message>& held) {
  std::size_t bytes = 0;
  for (const auto& m : held) bytes += gathered_size(m);
  return bytes;
}

std::string with_figures(std::uint64_t channel, const wire::FrameInfo& info) {
  std::string figures = frame_figures(info);
  return figures.empty() ? fmt::format("channel={}", channel) : fmt::format("channel={} {}", channel, figures);
}

// "" when a summary is empty, so the reasons read "msg=Kind" then.
std::string kind_and_summary(const wire::Message& m) {
  std::string summary = wire::message_summary(m);
  std::string kind(wire::message_kind_name(m));
  return summary.empty() ? kind : kind + " " + summary;
}

// The handshake of the dialling side, up to a registered bulk sender.
asio::awaitable<Result<void>> dial(const BulkContext& ctx, SocketAddr addr, std::uint64_t channel) {
  std::string group;
  crypto::Key link_key;
  bool outbound = false;
  const bool found = ctx.peers->with_entry(addr, [&](PeerEntry& e) {
    outbound = e.outbound;
    group = e.group_id;
    link_key = e.link_key;
  });
  if (!found) co_return fail(ErrorKind::NotConnected, "primary peer missing before bulk connect");
  if (!outbound) co_return fail(ErrorKind::InvalidInput, "bulk channel must follow the primary connection direction");

  auto ex = co_await asio::this_coro::executor;
  auto socket = std::make_shared<asio::ip::tcp::socket>(ex);
  auto connected = co_await connect_within(socket, addr, ctx.timings.handshake, "bulk connect timed out");
  if (!connected) co_return connected;
  std::error_code nd;
  socket->set_option(asio::ip::tcp::no_delay(true), nd);
  if (nd) co_return fail(ErrorKind::Other, nd.message());

  auto frames = co_await frame_hello_within(socket, *ctx.random, ctx.timings.handshake, "bulk frame hello timeout");
  if (!frames) {
    close_socket(*socket);
    co_return unexpected(frames.error());
  }
  auto link = std::make_shared<SocketLink>(SocketLink{socket, std::move(frames->writer), std::move(frames->reader)});
  const auto frame_key = crypto::derive_frame_key();
  const auto proof = crypto::auth_proof(link_key, crypto::AuthRole::Bulk, link->writer.prefix(),
                                        link->reader.peer_prefix());
  wire::Message auth = wire::BulkAuth{group, proof, ctx.local_device_id};
  auto sent = co_await write_frame(link, frame_key, auth, ctx.timings.handshake, "bulk auth send timeout");
  if (!sent) {
    close_socket(*socket);
    co_return unexpected(sent.error());
  }
  auto answer = co_await read_frame(link, frame_key, ctx.timings.handshake, "bulk auth response timeout");
  if (!answer) {
    close_socket(*socket);
    co_return unexpected(answer.error());
  }
  auto* ok = std::get_if<wire::BulkAuthOk>(&*answer);
  if (!ok || ok->group_id != group) {
    close_socket(*socket);
    co_return fail(ErrorKind::PermissionDenied, "bulk auth rejected");
  }

  auto [sender, receiver] = make_outbound_queue();
  std::optional<OutboundSender> replaced;  // let go after the lock
  const bool registered = ctx.peers->with_entry(addr, [&](PeerEntry& e) {
    replaced = std::move(e.bulk_sender);
    e.bulk_sender = std::move(sender);
    e.bulk_channel = channel;
  });
  replaced.reset();
  if (!registered) {
    close_socket(*socket);
    co_return fail(ErrorKind::NotConnected, "primary peer disconnected before bulk channel started");
  }
  spawn_bulk_channel(BulkTaskInputs{ctx, link, std::move(receiver), link_key, addr, channel});
  net_log().info("[net:bulk] connected bulk clipboard channel to {}", addr.to_string());
  co_return Result<void>{};
}

// What the reader saw end the channel; the writer loop, woken by it, looks
// at it.
struct ReaderEnd {
  std::mutex mu;
  std::optional<std::string> reason;
  channel::Nudge<wire::Message> wake_writer;
  void set(std::string r) {
    {
      std::lock_guard lock(mu);
      if (!reason) reason = std::move(r);
    }
    wake_writer();
  }
  std::optional<std::string> get() {
    std::lock_guard lock(mu);
    return reason;
  }
};

asio::awaitable<void> bulk_reader(std::shared_ptr<SocketLink> link, crypto::Key key,
                                  IncomingOutlet incoming, SocketAddr primary,
                                  std::uint64_t channel, std::shared_ptr<ReaderEnd> end) {
  std::deque<wire::IncomingPeerMessage> batch;
  for (;;) {
    const auto start = steady::now();
    auto m = co_await read_encrypted_frame(*link->socket, link->reader, key, kBulkFrameReadStep);
    if (!m) {
      end->set(fmt::format("read_failed {}", m.error().text));
      co_return;
    }
    // The frames that one socket read brought in behind it go on with it,
    // in one hand-over: the consumer is woken per read, not per chunk.
    std::optional<wire::Message> next = std::move(*m);
    while (next) {
      const wire::FrameInfo info = link->reader.last_frame();
      if (net_trace_enabled())
        write_trace("bulk_recv", primary, info.counter, *next, micros_since(start), with_figures(channel, info));
      // The channel is authenticated, so a stray kind is a peer's fault, not
      // an attack; dropping it keeps the clipboard data around it flowing.
      if (!is_clipboard_message(*next))
        net_log().warn_limited(
            "[net:bulk] channel={} dropping msg={} from {}: a bulk channel carries clipboard messages only", channel,
            wire::message_kind_name(*next), primary.to_string());
      else
        batch.push_back(wire::IncomingPeerMessage{primary, std::nullopt, std::move(*next), info.counter});
      if (batch.size() >= kBulkDeliverBatch) break;
      next = wire::read_encrypted_frame(link->reader, key);
    }
    if (!co_await incoming.deliver_batch(batch)) {
      end->set("incoming_queue_closed");
      co_return;
    }
  }
}

// The channel is closed: its sender leaves the entry (when it is still this
// channel's) and, unless the core is stopping, the failed message, those
// taken off the queue but not written and the rest of the queue go to the
// primary queue in their order.
asio::awaitable<void> hand_back(BulkTaskInputs& in, const std::string& reason, std::optional<wire::Message> failed,
                                std::deque<wire::Message> taken) {
  const bool requeue = reason != "shutdown";
  std::deque<wire::Message> moved;
  std::optional<OutboundSender> primary_sender;
  std::optional<OutboundSender> own;  // let go after the lock
  const bool entry = in.ctx.peers->with_entry(in.primary, [&](PeerEntry& e) {
    if (e.bulk_channel == in.channel) {
      own = std::move(e.bulk_sender);
      e.bulk_sender.reset();
      e.bulk_channel = 0;
      e.bulk_file_ids.clear();
      e.bulk_image_ids.clear();
    }
    if (!requeue) return;
    // One step with the table held: a producer's message is either taken
    // here or finds the queue closed and picks again, behind these.
    moved = in.queue.close_and_take();
    moved.insert(moved.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    if (failed) moved.push_front(std::move(*failed));
    for (const auto& m : moved) unmark_bulk_transfer(e, m);
    if (!moved.empty()) {
      e.bulk_requeueing = in.channel;
      primary_sender = e.outbound_sender;
    }
  });
  own.reset();
  if (!entry && requeue) {
    moved = in.queue.close_and_take();
    moved.insert(moved.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    if (failed) moved.push_front(std::move(*failed));
    if (!moved.empty())
      net_log().warn("[net:bulk] channel={} cannot requeue failed bulk messages: primary peer missing addr={}",
                     in.channel, in.primary.to_string());
  }
  if (primary_sender) {
    if (failed)
      net_log().warn("[net:bulk] channel={} requeueing failed message to primary addr={} msg={}", in.channel,
                     in.primary.to_string(), kind_and_summary(moved.front()));
    for (const auto& m : moved) co_await enqueue_primary(in.primary, *primary_sender, m, *in.ctx.qos);
    net_log().warn("[net:bulk] channel={} requeued {} queued bulk message(s) to primary addr={}", in.channel,
                   moved.size(), in.primary.to_string());
    in.ctx.peers->with_entry(in.primary, [&](PeerEntry& e) {
      if (e.bulk_requeueing == in.channel) e.bulk_requeueing = 0;
    });
  }
}

}  // namespace

std::uint64_t next_bulk_channel_id() { return g_bulk_channel_counter.fetch_add(1); }

asio::awaitable<void> connect_bulk_channel(const BulkContext& ctx, SocketAddr addr) {
  bool wanted = false;
  ctx.peers->with_entry(addr, [&](PeerEntry& e) { wanted = e.outbound && !e.bulk_sender; });
  if (!wanted) co_return;
  const std::uint64_t channel = next_bulk_channel_id();
  net_log().info("[net:bulk] channel={} connecting clipboard channel to {}", channel, addr.to_string());
  auto r = co_await dial(ctx, addr, channel);
  if (!r) net_log().warn("[net:bulk] failed to connect bulk clipboard channel to {}: {}", addr.to_string(), r.error().text);
}

asio::awaitable<void> run_bulk_channel(BulkTaskInputs in) {
  net_log().info("[net:bulk] channel={} running for {}", in.channel, in.primary.to_string());
  auto end = std::make_shared<ReaderEnd>();
  end->wake_writer = in.queue.nudge_handle();
  // The loop sleeps until a message, the reader's end or the stop.
  const auto woken = in.ctx.stop.on_fire([wake = in.queue.nudge_handle()] { wake(); });
  auto ex = co_await asio::this_coro::executor;
  // One timer for the channel's write limits instead of a timer raced
  // against every frame: a transfer is thousands of frames back to back.
  const auto limit = in.ctx.timings.write;
  auto watch = std::make_shared<LinkWatch>(ex, in.link->socket, limit, nullptr);
  watch->start();
  // A link of its own to the core, apart from the primary connection's.
  auto incoming = in.ctx.incoming.for_link();
  asio::co_spawn(ex, bulk_reader(in.link, in.key, std::move(incoming), in.primary, in.channel, end), asio::detached);
  std::string reason;
  std::optional<wire::Message> failed;
  // Taken off the queue, not yet written. What is queued is taken at once,
  // up to a queue's worth, so the producers find room while this task
  // writes instead of polling for it while the socket idles.
  std::deque<wire::Message> taken;
  std::vector<wire::Message> batch;  // in the write in progress
  std::vector<std::uint8_t> sealed;  // its bytes, the buffer kept between writes
  for (;;) {
    if (in.ctx.stop.fired()) {
      reason = "shutdown";
      break;
    }
    if (auto r = end->get()) {
      reason = std::move(*r);
      break;
    }
    if (taken.empty()) {
      auto got = co_await in.queue.async_recv_or_nudge();
      if (got.status == channel::RecvStatus::Closed) {
        reason = "outbound_queue_closed";
        break;
      }
      if (got.status != channel::RecvStatus::Item) continue;
      taken.push_back(std::move(*got.item));
    }
    // Refilled in one take, and only once what is held no longer fills a
    // write: a producer waiting for room is woken once per refill, not once
    // per message or per write.
    if (taken.size() < kOutboundCapacity && held_bytes(taken) < kGatherBytes)
      (void)in.queue.try_recv_batch(taken, kOutboundCapacity - taken.size());
    // While input is throttling clipboard data, each message keeps its own
    // delay and write; otherwise what is taken goes out in one write.
    batch.clear();
    const auto start = steady::now();
    if (low_priority_delay(in.primary, taken.front(), *in.ctx.qos).count() > 0) {
      batch.push_back(std::move(taken.front()));
      taken.pop_front();
      co_await low_priority_gate(in.primary, batch.front(), *in.ctx.qos);
    } else {
      std::size_t bytes = 0;
      while (!taken.empty() && bytes < kGatherBytes) {
        bytes += gathered_size(taken.front());
        batch.push_back(std::move(taken.front()));
        taken.pop_front();
      }
    }
    auto w = co_await write_frames_watched(in.link, in.key, watch, batch, limit, "bulk write timeout", sealed);
    if (net_trace_enabled())
      for (std::size_t i = 0; i < w.frames.size(); ++i)
        write_trace("bulk_write", in.primary, w.frames[i].counter, batch[i], micros_since(start),
                    with_figures(in.channel, w.frames[i]));
    if (!w.error) continue;
    // The frames that did not go out whole go back in their order; the
    // first of them is the one the write failed on.
    for (std::size_t i = batch.size(); i > w.frames.size() + 1; --i) taken.push_front(std::move(batch[i - 1]));
    const bool none_cut = w.frames.size() == batch.size();
    const wire::Message& m = none_cut ? batch.back() : batch[w.frames.size()];
    if (w.error->kind == ErrorKind::TimedOut) {
      write_trace("bulk_write_timeout", in.primary, std::nullopt, m, micros_since(start),
                  fmt::format("channel={} timeout_ms={}", in.channel, limit.count()));
      reason = fmt::format("write_timeout msg={}", kind_and_summary(m));
    } else {
      write_trace("bulk_write_error", in.primary, std::nullopt, m, micros_since(start),
                  fmt::format("channel={} error={}", in.channel, w.error->text));
      reason = fmt::format("write_failed msg={} {}", kind_and_summary(m), w.error->text);
    }
    if (!none_cut) failed = std::move(batch[w.frames.size()]);
    break;
  }
  // Closing first ends the reader and tells the peer at once; whatever was
  // not written goes to the primary connection below.
  watch->close();
  close_socket(*in.link->socket);
  co_await hand_back(in, reason, std::move(failed), std::move(taken));
  net_log().info("[net:bulk] channel={} closed for {} reason={}", in.channel, in.primary.to_string(), reason);
}

void spawn_bulk_channel(BulkTaskInputs in) {
  auto strand = asio::make_strand(in.link->socket->get_executor());
  asio::co_spawn(strand, run_bulk_channel(std::move(in)), asio::detached);
}

}  // namespace pondrel::peer_link
