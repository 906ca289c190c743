#include "peer_link/peer_writer.hpp"

#include <fmt/format.h>

#include <deque>

#include "common/switches.hpp"
#include "peer_link/net_trace.hpp"
#include "peer_link/writer_pick.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

using steady = std::chrono::steady_clock;

std::uint64_t micros_since(steady::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - start).count());
}

void trace_written(const WriterInputs& in, const wire::FrameInfo& frame, const wire::Message& m,
                   steady::time_point start, const std::string& detail) {
  if (!net_trace_enabled()) return;
  std::string figures = frame_figures(frame);
  write_trace("write", in.addr, frame.counter, m, micros_since(start),
              figures.empty() ? detail : detail + " " + figures);
}

// The line of a write that ended the writer.
void trace_write_failed(const WriterInputs& in, const wire::Message& m, steady::time_point start,
                        std::chrono::milliseconds limit, const Error& error) {
  if (error.kind == ErrorKind::TimedOut)
    write_trace("write_timeout", in.addr, std::nullopt, m, micros_since(start),
                fmt::format("timeout_ms={}", limit.count()));
  else
    write_trace("write_error", in.addr, std::nullopt, m, micros_since(start), error.text);
}

// Writes one message or heartbeat and traces the outcome; false ends the writer.
asio::awaitable<bool> write_one(WriterInputs& in, const wire::Message& m, std::chrono::milliseconds limit,
                                steady::time_point start, const std::string& ok_detail) {
  auto r = co_await in.write(m, limit);
  if (r) {
    trace_written(in, *r, m, start, ok_detail);
    co_return true;
  }
  trace_write_failed(in, m, start, limit, r.error());
  co_return false;
}

// Writes a picked message within its limit (the longer one for clipboard
// data); false ends the writer.
asio::awaitable<bool> send_message(WriterInputs& in, const wire::Message& m, steady::time_point picked,
                                   std::size_t pending_after) {
  auto limit = in.timings.write;
  if (is_clipboard_data(m)) {
    in.clipboard->extend(unix_time_ms(*in.qos->clock), in.timings.clipboard_active);
    limit = in.timings.clipboard_write;
  }
  const std::string detail = fmt::format("pending_after={}", pending_after);
  co_return co_await write_one(in, m, limit, picked, detail);
}

// A run of clipboard data goes out in one write of at most this much, so
// input that arrives meanwhile waits behind one short write (well under
// 100 us on loopback, sealing included), never behind the whole run.
constexpr std::size_t kWriterRunBytes = 128 * 1024;
constexpr std::size_t kWriterRunFrames = 16;
// After a run that emptied the list in the middle of a stream, the writer
// waits for the next run's chunks (a run's worth of file chunks fills
// kWriterRunBytes) rather than waking for each one, within this limit: a
// write and a wake per chunk or two cost more than the bytes.
constexpr std::size_t kWriterGatherFrames = 8;
constexpr std::chrono::milliseconds kWriterGatherLimit{1};

// Moves what is queued into the list, up to its limit, under one lock and
// with one wake-up of the producers waiting for room. Pulled one by one,
// every item woke them, and a producer that keeps headroom for input put
// back one chunk per wake: a wake, a timer and a queue lock per chunk.
// They are classified after the lock is let go, in `taken` (the writer's,
// kept between fills so a fill allocates nothing).
void fill_from_queue(PendingList& pending, OutboundReceiver& queue, std::deque<wire::Message>& taken) {
  if (pending.size() >= kPendingLimit) return;
  taken.clear();
  if (queue.try_recv_batch(taken, kPendingLimit - pending.size()) != channel::RecvStatus::Item) return;
  for (auto& m : taken) pending.push_back(std::move(m));
  taken.clear();
}

// Adds to `run` the clipboard data the writer would pick next anyway, in the
// order it would pick it, while nothing more urgent and no throttling delay
// stands in the way.
void extend_run(WriterInputs& in, PendingList& pending, const TryPull& pull, std::deque<wire::Message>& taken,
                std::vector<wire::Message>& run) {
  std::size_t bytes = gathered_size(run.front());
  while (run.size() < kWriterRunFrames && bytes < kWriterRunBytes) {
    fill_from_queue(pending, in.queue, taken);
    if (pending.empty()) return;
    const std::size_t at = pick_index(pending);
    const wire::Message& next = pending[at];
    if (!is_clipboard_data(next) || low_priority_delay(in.addr, next, pending.class_at(at), *in.qos).count() > 0)
      return;
    bytes += gathered_size(next);
    run.push_back(take_next(pending, pull));
  }
}

// Writes a run of clipboard data with one write, the whole of it within
// the clipboard write limit; false ends the writer.
asio::awaitable<bool> send_run(WriterInputs& in, const std::vector<wire::Message>& run, steady::time_point picked,
                               std::size_t pending_after) {
  in.clipboard->extend(unix_time_ms(*in.qos->clock), in.timings.clipboard_active);
  const auto limit = in.timings.clipboard_write;
  auto w = co_await in.write_run(run, limit);
  if (net_trace_enabled())
    for (std::size_t i = 0; i < w.frames.size(); ++i)
      trace_written(in, w.frames[i], run[i], picked,
                    fmt::format("pending_after={}", pending_after + run.size() - 1 - i));
  if (!w.error) co_return true;
  trace_write_failed(in, run[std::min(w.frames.size(), run.size() - 1)], picked, limit, *w.error);
  co_return false;
}

// Anything that must not wait behind low-priority data.
bool holds_urgent(const PendingList& pending) {
  for (auto c : {wire::TrafficClass::RealtimeInput, wire::TrafficClass::Control, wire::TrafficClass::DeferredControl})
    if (pending.first_of(c)) return true;
  return false;
}

// A low-priority message picked while input flows, waiting out its
// throttling delay.
struct HeldMessage {
  wire::Message message;
  steady::time_point picked;
  steady::time_point until;
};

// Waits on the queue. Parked with nothing pending, the writer lets input be
// written straight to the socket meanwhile; once awake it takes the stream
// back and first sends whatever such a write left over. None when that
// failed, which ends the writer as any failed write does.
// With gather, chunks queued lazily wake it only once that many are there.
asio::awaitable<std::optional<channel::RecvResult<wire::Message>>> parked_recv(WriterInputs& in, bool nothing_pending,
                                                                               steady::duration limit,
                                                                               std::size_t gather = 0) {
  if (in.direct && nothing_pending) in.direct->open(in.queue.taken_count());
  // One co_await per statement: g++ 12 mishandles a conditional of two.
  channel::RecvResult<wire::Message> r;
  if (gather > 0)
    r = co_await in.queue.async_recv_gathering(gather, limit);
  else
    r = co_await in.queue.async_recv_for(limit);
  if (in.direct && in.direct->shut()) {
    auto rest = co_await in.direct->write_rest(in.timings.write, "write timeout");
    if (!rest) co_return std::nullopt;
  }
  co_return std::move(r);
}

// The direct way ends with the writer: nothing is written behind its back.
struct DirectWriteClosing {
  std::shared_ptr<DirectWrite> direct;
  ~DirectWriteClosing() {
    if (direct) direct->close();
  }
};

}  // namespace

asio::awaitable<void> run_peer_writer(WriterInputs in) {
  const DirectWriteClosing closing{in.direct};
  PendingList pending;
  std::deque<wire::Message> taken;  // fill_from_queue's
  TryPull pull = [&]() -> std::optional<wire::Message> {
    auto r = in.queue.try_recv();
    if (r.status == channel::RecvStatus::Item) return std::move(r.item);
    return std::nullopt;
  };
  const bool merge_trace = switches::net_input_trace_enabled();
  auto next_heartbeat = steady::now();
  // The throttling delay of a clipboard chunk is waited out here rather than
  // slept through: input that arrives meanwhile leaves first, and the chunk
  // follows once its delay is over.
  std::optional<HeldMessage> held;
  bool gather = false;  // the last run emptied the list mid-stream
  // Waits end with a message, the next heartbeat or the stop: no polling.
  const auto woken = in.stop.on_fire([nudge = in.queue.nudge_handle()] { nudge(); });
  for (;;) {
    if (in.stop.fired()) co_return;
    if (steady::now() >= next_heartbeat) {
      next_heartbeat += in.timings.heartbeat;
      const wire::Message beat = wire::Heartbeat{};
      const std::string detail = "heartbeat";
      if (!co_await write_one(in, beat, in.timings.write, steady::now(), detail)) co_return;
      continue;
    }
    if (pending.empty() && !held) {
      auto limit = next_heartbeat - steady::now();
      std::size_t gather_frames = 0;
      if (std::exchange(gather, false)) {
        limit = std::min<steady::duration>(limit, kWriterGatherLimit);
        gather_frames = kWriterGatherFrames;
      }
      auto parked = co_await parked_recv(in, true, limit, gather_frames);
      if (!parked) co_return;
      auto& r = *parked;
      if (r.status == channel::RecvStatus::Closed) co_return;
      if (r.status != channel::RecvStatus::Item) continue;
      pending.push_back(std::move(*r.item));
    }
    fill_from_queue(pending, in.queue, taken);
    if (held && !holds_urgent(pending)) {
      const auto now = steady::now();
      if (now < held->until) {
        auto parked = co_await parked_recv(in, pending.empty(), std::min(held->until, next_heartbeat) - now);
        if (!parked) co_return;
        auto& r = *parked;
        if (r.status == channel::RecvStatus::Item) pending.push_back(std::move(*r.item));
        if (r.status == channel::RecvStatus::Closed) held->until = now;  // nothing more will come
        continue;
      }
      HeldMessage h = std::move(*held);
      held.reset();
      if (!co_await send_message(in, h.message, h.picked, pending.size())) co_return;
      continue;
    }
    std::vector<MergeRecord> merges;
    wire::Message m = take_next(pending, pull, &merges);
    if (!merges.empty())
      in.qos->moves.merged_by_writer.fetch_add(merges.size(), std::memory_order_relaxed);
    if (merge_trace)
      for (const auto& rec : merges)
        net_log().info("[input:net:coalesce] addr={} source={} dropped=MouseMove({}, {}) kept=MouseMove({}, {})",
                       in.addr.to_string(), rec.source, rec.dropped.dx, rec.dropped.dy, rec.kept.dx, rec.kept.dy);

    const auto picked = steady::now();
    // Only low-priority data is ever delayed, and with a message held only
    // something more urgent is picked, so at most one message is held.
    if (const auto delay = low_priority_delay(in.addr, m, *in.qos); delay.count() > 0) {
      held = HeldMessage{std::move(m), picked, picked + delay};
      continue;
    }
    if (in.write_run && is_clipboard_data(m)) {
      std::vector<wire::Message> run;
      run.push_back(std::move(m));
      extend_run(in, pending, pull, taken, run);
      if (!co_await send_run(in, run, picked, pending.size())) co_return;
      gather = pending.empty() && is_stream_chunk(run.back());
      continue;
    }
    if (!co_await send_message(in, m, picked, pending.size())) co_return;
  }
}

}  // namespace pondrel::peer_link
