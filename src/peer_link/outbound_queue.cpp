#include "peer_link/outbound_queue.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "peer_link/net_trace.hpp"
#include "wire/message_summary.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

asio::awaitable<void> queue_sleep_for(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

bool plain_move(const wire::Message& m) { return std::holds_alternative<wire::MouseMove>(m); }

// How long a message that isn't a plain move waits for room: a release
// until there is room or the peer is gone, anything else briefly.
std::optional<std::chrono::milliseconds> room_wait_limit(const wire::Message& m, const QosTimes& qos) {
  if (is_release(m)) return std::nullopt;
  return qos.wait_for_space;
}

// One try without waiting, then a wait for room limited by limit (none:
// until room or closed).
asio::awaitable<channel::SendStatus> try_then_wait(OutboundSender& sender, const wire::Message& m,
                                                   std::optional<std::chrono::milliseconds> limit) {
  auto first = sender.try_send(m);
  if (first.ok()) co_return channel::SendStatus::Sent;
  if (first.status == channel::SendStatus::Closed) co_return channel::SendStatus::Closed;
  std::optional<std::chrono::steady_clock::duration> l;
  if (limit) l = *limit;
  auto r = co_await sender.async_send(std::move(*first.unsent), l);
  co_return r.status;
}

// try_then_wait for a plain thread, which blocks while it waits.
channel::SendStatus try_then_wait_here(OutboundSender& sender, const wire::Message& m,
                                       std::optional<std::chrono::milliseconds> limit) {
  auto first = sender.try_send(m);
  if (first.ok()) return channel::SendStatus::Sent;
  if (first.status == channel::SendStatus::Closed) return channel::SendStatus::Closed;
  auto r = limit ? sender.send_blocking_for(std::move(*first.unsent), *limit)
                 : sender.send_blocking(std::move(*first.unsent));
  return r.status;
}

EnqueueOutcome dropped_or_closed(channel::SendStatus status) {
  return status == channel::SendStatus::Closed ? EnqueueOutcome::Closed : EnqueueOutcome::Dropped;
}

// A plain move found no room: it is never waited for.
EnqueueOutcome move_not_queued(const SocketAddr& addr, channel::SendStatus status, bool fast_path, QosTimes& qos) {
  if (status == channel::SendStatus::Full) qos.moves.dropped_at_queue.fetch_add(1, std::memory_order_relaxed);
  if (fast_path)
    net_log().info("Dropping stale realtime mouse move for {} because its queue is full", addr.to_string());
  else
    net_log().debug("Dropping stale realtime mouse move for {} because its queue is full", addr.to_string());
  return dropped_or_closed(status);
}

// What the realtime fast path made of a message, with its drop line and
// its trace.
EnqueueOutcome realtime_outcome(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                channel::SendStatus status, std::chrono::steady_clock::time_point start,
                                std::size_t cap_before, QosTimes& qos) {
  EnqueueOutcome outcome = EnqueueOutcome::Queued;
  if (status != channel::SendStatus::Sent) {
    if (plain_move(m)) {
      outcome = move_not_queued(addr, status, true, qos);
    } else {
      net_log().warn("Dropping realtime input message for {} after waiting for queue space: {}", addr.to_string(),
                     wire::message_kind_and_size(m));
      outcome = dropped_or_closed(status);
    }
  }
  if (net_trace_enabled()) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    write_trace("enqueue", addr, std::nullopt, m, static_cast<std::uint64_t>(us.count()),
                fmt::format("cap_before={} cap_after={}", cap_before, sender.free_slots()));
  }
  return outcome;
}

// A message for the primary queue that is neither a plain move nor
// low-priority data, after its try and wait.
EnqueueOutcome primary_outcome(const SocketAddr& addr, const wire::Message& m, channel::SendStatus status) {
  if (status == channel::SendStatus::Sent) return EnqueueOutcome::Queued;
  // Kind and size only: the message may be clipboard text or a keystroke.
  const std::string to = addr.to_string();
  net_log().warn_limited_for(to, "Dropping outbound message for {} after waiting for queue space: {}", to,
                             wire::message_kind_and_size(m));
  return dropped_or_closed(status);
}

}  // namespace

std::pair<OutboundSender, OutboundReceiver> make_outbound_queue() {
  return channel::make_channel<wire::Message>(kOutboundCapacity);
}

QosTimes& process_qos() {
  static QosTimes qos;
  return qos;
}

bool is_stream_chunk(const wire::Message& m) {
  return std::holds_alternative<wire::ClipFileChunk>(m) || std::holds_alternative<wire::ClipTextChunk>(m) ||
         std::holds_alternative<wire::ClipImageChunk>(m);
}

bool is_release(const wire::Message& m) {
  auto releases = [](const wire::Message& x) {
    return std::holds_alternative<wire::KeyRelease>(x) || std::holds_alternative<wire::MouseRelease>(x);
  };
  if (releases(m)) return true;
  if (std::holds_alternative<wire::Routed>(m))
    if (auto inner = wire::decode_routed_payload(m)) return releases(*inner);
  return false;
}

void note_realtime_input(const wire::Message& m, QosTimes& qos) {
  if (wire::is_realtime_input(m)) qos.last_realtime_input_ms.store(unix_time_ms(*qos.clock), std::memory_order_relaxed);
}

std::chrono::milliseconds low_priority_delay(const SocketAddr& addr, const wire::Message& m, QosTimes& qos) {
  return low_priority_delay(addr, m, wire::classify_message(m), qos);
}

std::chrono::milliseconds low_priority_delay(const SocketAddr& addr, const wire::Message& m, wire::TrafficClass cls,
                                             QosTimes& qos) {
  if (cls != wire::TrafficClass::LowPriorityData) return {};
  const std::uint64_t now = unix_time_ms(*qos.clock);
  const std::uint64_t last = qos.last_realtime_input_ms.load(std::memory_order_relaxed);
  if (last == 0) return {};
  const std::uint64_t age = last > now ? 0 : now - last;
  if (age > qos.throttle_window_ms) return {};
  std::uint64_t logged = qos.last_qos_log_ms.load();
  std::uint64_t since = logged > now ? 0 : now - logged;
  if (since >= qos.throttle_log_period_ms && qos.last_qos_log_ms.compare_exchange_strong(logged, now))
    net_log().info(
        "[net:qos] throttling low-priority data for realtime input addr={} input_age={}ms delay={}ms msg={} {}",
        addr.to_string(), age, qos.throttle_delay.count(), wire::message_kind_name(m), wire::clipboard_detail(m));
  return qos.throttle_delay;
}

asio::awaitable<void> low_priority_gate(const SocketAddr& addr, const wire::Message& m, QosTimes& qos) {
  co_await queue_sleep_for(low_priority_delay(addr, m, qos));
}

namespace {

// The message itself when the caller gives it up, else a copy of it.
wire::Message handed(wire::Message& m) { return std::move(m); }
wire::Message handed(const wire::Message& m) { return m; }
// A send that was refused gives the message back to a caller who gave it up.
void given_back(wire::Message& m, std::optional<wire::Message>& unsent) {
  if (unsent) m = std::move(*unsent);
}
void given_back(const wire::Message&, std::optional<wire::Message>&) {}

// M is wire::Message (moved onto the queue once it has room; the caller's
// again when not queued) or const wire::Message (copied).
template <class M>
asio::awaitable<EnqueueOutcome> enqueue_low_priority_as(const SocketAddr& addr, OutboundSender& sender, M& m,
                                                        QosTimes& qos, const LeaveWait& leave = {}) {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds next_log = qos.first_headroom_log;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    while (sender.free_slots() < kLowPriorityHeadroom) {
      if (sender.is_closed()) co_return EnqueueOutcome::Closed;
      // Woken as the writer takes messages, so a stream of chunks follows
      // the writer instead of a fixed pause per look (which held a large
      // transfer to one queue-full per pause). The wait's only deadline is
      // the next log line below: a deadline per look armed a timer per
      // chunk, a system call each while the queue stayed at its headroom.
      co_await sender.async_wait_room(kLowPriorityHeadroom, started + next_log);
      if (leave && leave()) co_return EnqueueOutcome::Left;
      waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (waited >= next_log) {
        net_log().info("[net:bulk] waiting outbound headroom addr={} waited_ms={} capacity={} msg={} {}",
                       addr.to_string(), waited.count(), sender.free_slots(), wire::message_kind_name(m),
                       wire::clipboard_detail(m));
        next_log += qos.headroom_log_period;
      }
    }
    // Read before the message may be handed over: its pause, and its line.
    const auto delay = low_priority_delay(addr, m, qos);
    std::string waited_line;
    if (waited.count() > 0)
      waited_line = fmt::format("msg={} {}", wire::message_kind_name(m), wire::clipboard_detail(m));
    // A chunk wakes a writer that gathers a run only once the run is there;
    // a stream's first and last messages wake it at once.
    const bool lazy = is_stream_chunk(m);
    auto r = lazy ? sender.try_send_lazy(handed(m)) : sender.try_send(handed(m));
    if (r.ok()) {
      if (waited.count() > 0)
        net_log().info("[net:bulk] queued after wait addr={} waited_ms={} capacity={} {}", addr.to_string(),
                       waited.count(), sender.free_slots(), waited_line);
      co_await queue_sleep_for(delay);
      co_return EnqueueOutcome::Queued;
    }
    given_back(m, r.unsent);
    if (r.status == channel::SendStatus::Closed) co_return EnqueueOutcome::Closed;
    // Another producer took the room between the test and the attempt.
    co_await queue_sleep_for(qos.poll_step);
    waited += qos.poll_step;
  }
}

// M as for enqueue_low_priority_as: clipboard data given up by the caller
// is moved onto the queue, not copied (a file's chunks go this way when no
// bulk channel carries them).
template <class M>
asio::awaitable<EnqueueOutcome> admit_primary_as(const SocketAddr& addr, OutboundSender& sender, M& m,
                                                   QosTimes& qos, const LeaveWait& leave) {
  if (plain_move(m)) {
    auto r = sender.try_send(m);
    co_return r.ok() ? EnqueueOutcome::Queued : move_not_queued(addr, r.status, false, qos);
  }
  if (wire::classify_message(m) == wire::TrafficClass::LowPriorityData) {
    auto r = co_await enqueue_low_priority_as(addr, sender, m, qos, leave);
    if (r == EnqueueOutcome::Closed)
      net_log().warn("Dropping low-priority transfer message for {} because the peer queue closed", addr.to_string());
    co_return r;
  }
  auto status = co_await try_then_wait(sender, m, room_wait_limit(m, qos));
  co_return primary_outcome(addr, m, status);
}

}  // namespace

asio::awaitable<EnqueueOutcome> enqueue_primary(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                                QosTimes& qos, const LeaveWait& leave) {
  co_return co_await admit_primary_as(addr, sender, m, qos, leave);
}

asio::awaitable<EnqueueOutcome> enqueue_primary_taking(const SocketAddr& addr, OutboundSender& sender,
                                                       wire::Message& m, QosTimes& qos, const LeaveWait& leave) {
  co_return co_await admit_primary_as(addr, sender, m, qos, leave);
}

EnqueueOutcome enqueue_input_primary_here(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                          QosTimes& qos) {
  if (plain_move(m)) {
    auto r = sender.try_send(m);
    return r.ok() ? EnqueueOutcome::Queued : move_not_queued(addr, r.status, false, qos);
  }
  return primary_outcome(addr, m, try_then_wait_here(sender, m, room_wait_limit(m, qos)));
}

asio::awaitable<EnqueueOutcome> enqueue_realtime(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                                 QosTimes& qos) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t cap_before = sender.free_slots();
  channel::SendStatus status = channel::SendStatus::Sent;
  if (plain_move(m))
    status = sender.try_send(m).status;
  else
    status = co_await try_then_wait(sender, m, room_wait_limit(m, qos));
  co_return realtime_outcome(addr, sender, m, status, start, cap_before, qos);
}

EnqueueOutcome enqueue_realtime_here(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                     QosTimes& qos) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t cap_before = sender.free_slots();
  const auto status =
      plain_move(m) ? sender.try_send(m).status : try_then_wait_here(sender, m, room_wait_limit(m, qos));
  return realtime_outcome(addr, sender, m, status, start, cap_before, qos);
}

namespace {

template <class M>
asio::awaitable<bool> enqueue_bulk_as(const SocketAddr& addr, OutboundSender& sender, M& m, QosTimes& qos) {
  auto r = co_await enqueue_low_priority_as(addr, sender, m, qos);
  if (r == EnqueueOutcome::Closed) {
    // Not lost: the caller sends it on a fresh channel or the primary connection.
    net_log().debug("Bulk clipboard queue for {} closed: msg={} {}", addr.to_string(), wire::message_kind_name(m),
                    wire::clipboard_detail(m));
    co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<bool> enqueue_bulk(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m, QosTimes& qos) {
  co_return co_await enqueue_bulk_as(addr, sender, m, qos);
}

asio::awaitable<bool> enqueue_bulk_taking(const SocketAddr& addr, OutboundSender& sender, wire::Message& m,
                                          QosTimes& qos) {
  co_return co_await enqueue_bulk_as(addr, sender, m, qos);
}

}  // namespace pondrel::peer_link
