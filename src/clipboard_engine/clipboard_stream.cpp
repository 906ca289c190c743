#include "clipboard_engine/clipboard_stream.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "common/log.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kClipboardStreamLog("pondrel::clipboard");

using SteadyClock = std::chrono::steady_clock;

// n queued bytes left the queue: charged ones first.
void give_back(StreamState& st, std::uint64_t n) {
  const std::uint64_t back = std::min(n, st.charged);
  if (back == 0) return;
  st.charged -= back;
  st.charged_to->give_back(back);
  if (st.charged == 0) st.charged_to.reset();
}

void empty_queue(StreamState& st) {
  st.chunks.clear();
  st.queued_bytes = 0;
  st.front_offset = 0;
  give_back(st, st.charged);
}

void restart_transfer(StreamState& st) {
  st.received = 0;
  st.checksum = kFnv64Offset;
  st.next_progress_mark = kProgressStep;
  st.expected_seq = 0;
  empty_queue(st);
  st.finished = st.canceled = st.failed = st.paused = false;
  st.failure = StreamFailure::Data;
  st.source_reached = nullptr;
}

// Nobody will read what a failed stream holds: it goes with the failure.
void fail_locked(ClipboardStream& stream, StreamFailure why = StreamFailure::Data) {
  stream.state.failed = true;
  stream.state.failure = why;
  empty_queue(stream.state);
  stream.changed.notify_all();
}

// A push into a full queue. A reader that is behind reads what is queued
// and then asks for the rest itself, so the chunk is let go of rather than
// waited for: the worker pushing it takes every peer's messages. Nobody
// would ever make room in a queue that nobody reads: that stream fails.
PushResult full_queue(ClipboardStream& stream, std::uint32_t seq) {
  StreamState& st = stream.state;
  const auto limit = stream.limits.queue_limit;
  if (st.readers == 0) {
    kClipboardStreamLog.warn("[clip:stream] queue_full_no_reader queued={} limit={} received={}/{} seq={}",
                             st.queued_bytes, limit, st.received, st.expected_size, seq);
    fail_locked(stream);
    return PushResult::Refused;
  }
  st.paused = true;
  kClipboardStreamLog.info("[clip:stream] reader_behind_paused queued={} limit={} received={}/{} seq={} readers={}",
                           st.queued_bytes, limit, st.received, st.expected_size, seq, st.readers);
  // A reader gathering for a fuller buffer takes what is there now.
  stream.changed.notify_all();
  return PushResult::Paused;
}

}  // namespace

void stream_reset(ClipboardStream& stream, std::uint64_t size, std::uint64_t checksum) {
  std::lock_guard lock(stream.mutex);
  stream.state.expected_size = size;
  stream.state.expected_checksum = checksum;
  restart_transfer(stream.state);
  stream.changed.notify_all();
}

void reset_file_stream(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  restart_transfer(stream.state);
  stream.changed.notify_all();
}

bool stream_push(ClipboardStream& stream, std::uint32_t seq, std::span<const std::uint8_t> data) {
  return stream_push(stream, seq, std::vector<std::uint8_t>(data.begin(), data.end()));
}

bool stream_push(ClipboardStream& stream, std::uint32_t seq, std::vector<std::uint8_t>&& data,
                 const std::shared_ptr<UnreadAccount>& unread) {
  return stream_push_chunk(stream, seq, std::move(data), unread) == PushResult::Queued;
}

bool stream_paused(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  return stream.state.paused;
}

PushResult stream_push_chunk(ClipboardStream& stream, std::uint32_t seq, std::vector<std::uint8_t>&& data,
                             const std::shared_ptr<UnreadAccount>& unread) {
  std::unique_lock lock(stream.mutex);
  StreamState& st = stream.state;
  // The rest of a paused transfer is asked for again by its reader.
  if (st.paused && !st.canceled && !st.failed) return PushResult::Paused;
  if (st.canceled || st.failed || seq != st.expected_seq) {
    kClipboardStreamLog.warn("[clip:stream] push_rejected seq={} expected_seq={} canceled={} failed={} received={}/{}", seq,
              st.expected_seq, st.canceled, st.failed, st.received, st.expected_size);
    fail_locked(stream);
    return PushResult::Refused;
  }
  const std::uint64_t new_received = saturating_sum(st.received, data.size());
  if (new_received > st.expected_size) {
    kClipboardStreamLog.warn("[clip:stream] push_overflow received={} incoming={} expected={}", st.received, data.size(),
              st.expected_size);
    fail_locked(stream);
    return PushResult::Refused;
  }
  if (st.queued_bytes >= stream.limits.queue_limit && !data.empty()) return full_queue(stream, seq);
  if (unread && st.readers == 0 && !data.empty()) {
    // Nobody reads this stream: its bytes count against the sender's
    // allowance, all of them against one account.
    const bool same_account = !st.charged_to || st.charged_to == unread;
    if (!same_account || !unread->take(data.size())) {
      // The peer can send these at will: counted, not each written.
      kClipboardStreamLog.warn_limited("[clip:stream] unread_limit queued={} received={}/{} seq={} peer_unread={}",
                                       st.queued_bytes, st.received, st.expected_size, seq, unread->held());
      fail_locked(stream);
      return PushResult::Refused;
    }
    st.charged_to = unread;
    st.charged += data.size();
  }
  st.received = new_received;
  // Hashed only when the start gave a checksum to compare with: a file
  // streamed without one would pay a byte-by-byte hash for nothing.
  if (st.expected_checksum != 0) st.checksum = fnv1a_64_update(st.checksum, data);
  st.expected_seq = next_seq(st.expected_seq);
  st.queued_bytes = saturating_sum(st.queued_bytes, data.size());
  // An empty chunk holds nothing to read; queued, it would read as the end.
  if (!data.empty()) st.chunks.push_back(std::move(data));
  if (st.received >= st.next_progress_mark || st.received == st.expected_size) {
    kClipboardStreamLog.info("[clip:stream] recv_progress received={}/{} queued={} seq={}", st.received, st.expected_size,
              st.queued_bytes, seq);
    st.next_progress_mark = std::max(st.next_progress_mark, progress_mark_after(st.received));
  }
  // A gathering reader is woken once its buffer's worth is in (or all of
  // the transfer), not by every chunk. Woken after the unlock: woken under
  // the lock it would only wake to block on it again.
  const bool wake = st.wake_at == 0 || st.queued_bytes >= st.wake_at || st.received >= st.expected_size;
  lock.unlock();
  if (wake) stream.changed.notify_all();
  return PushResult::Queued;
}

bool stream_finish(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  StreamState& st = stream.state;
  const bool ok = !st.canceled && !st.failed &&
                  (st.expected_checksum == 0 || st.expected_checksum == st.checksum) &&
                  st.received == st.expected_size;
  if (ok)
    kClipboardStreamLog.info("[clip:stream] finish_ok received={} expected={}", st.received, st.expected_size);
  else
    kClipboardStreamLog.warn("[clip:stream] finish_failed canceled={} failed={} received={}/{} checksum={} expected_checksum={}",
              st.canceled, st.failed, st.received, st.expected_size, st.checksum, st.expected_checksum);
  st.finished = ok;
  st.failed = !ok;
  st.failure = StreamFailure::Data;
  if (!ok) empty_queue(st);
  stream.changed.notify_all();
  return ok;
}

void cancel_file_stream(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  stream.state.canceled = true;
  empty_queue(stream.state);
  stream.changed.notify_all();
}

void fail_file_stream(ClipboardStream& stream, StreamFailure why) {
  std::lock_guard lock(stream.mutex);
  fail_locked(stream, why);
}

void fail_file_stream(ClipboardStream& stream, StreamFailure why, std::function<bool()> source_reached) {
  std::lock_guard lock(stream.mutex);
  fail_locked(stream, why);
  stream.state.source_reached = std::move(source_reached);
}

bool stream_failed_for_good(ClipboardStream& stream) {
  std::function<bool()> reached;
  {
    std::lock_guard lock(stream.mutex);
    const StreamState& st = stream.state;
    if (!st.failed) return false;
    if (st.failure == StreamFailure::Refused || st.failure == StreamFailure::Unreachable) return true;
    if (st.failure != StreamFailure::LinkEnded || !st.source_reached) return false;
    reached = st.source_reached;
  }
  // Asked without the stream's lock: it looks at the network's tables.
  return !reached();
}

ClipboardStream::~ClipboardStream() { give_back(state, state.charged); }

namespace {

Result<bool> failure_error(StreamFailure why) {
  switch (why) {
    case StreamFailure::LinkEnded: return fail(ErrorKind::ConnectionReset, "clipboard source's link ended");
    case StreamFailure::Refused: return fail(ErrorKind::PermissionDenied, "clipboard source refused the request");
    case StreamFailure::Unreachable: return fail(ErrorKind::NotConnected, "clipboard source not reachable");
    case StreamFailure::Data: break;
  }
  return fail(ErrorKind::InvalidData, "clipboard stream failed");
}

// Waits, with the lock held in `lock`, until queued bytes may be taken by a
// reader that wants `wanted` of them: true then, false at the end of a
// finished stream. Waits up to limits.read_gather for `wanted` while more is
// still to arrive, so a reader woken per 16 KiB chunk does not make one file
// or socket write per chunk.
Result<bool> wait_readable(ClipboardStream& stream, std::unique_lock<std::mutex>& lock, std::size_t wanted,
                           std::chrono::steady_clock::duration idle_timeout) {
  StreamState& st = stream.state;
  std::optional<SteadyClock::time_point> gather_until;
  for (;;) {
    if (st.canceled) return fail(ErrorKind::Interrupted, "clipboard stream canceled");
    if (st.failed) return failure_error(st.failure);
    if (st.chunks.empty() && st.paused) return fail(ErrorKind::Interrupted, "clipboard stream paused");
    if (!st.chunks.empty() && st.queued_bytes < wanted && st.received < st.expected_size && !st.finished &&
        !st.paused && st.queued_bytes < stream.limits.queue_limit) {
      const auto now = SteadyClock::now();
      if (!gather_until) gather_until = now + stream.limits.read_gather;
      if (now < *gather_until) {
        st.wake_at = wanted;
        stream.changed.wait_until(lock, *gather_until);
        st.wake_at = 0;
        continue;
      }
    }
    if (!st.chunks.empty()) return true;
    if (st.finished) return false;
    if (stream.changed.wait_for(lock, idle_timeout) == std::cv_status::timeout)
      return fail(ErrorKind::TimedOut, "clipboard stream idle timeout");
  }
}

// What a reader took leaves the queue and its charge.
void note_taken(ClipboardStream& stream, std::unique_lock<std::mutex>& lock, std::size_t n) {
  StreamState& st = stream.state;
  st.queued_bytes -= std::min<std::uint64_t>(st.queued_bytes, n);
  give_back(st, n);
  lock.unlock();
}

}  // namespace

Result<std::size_t> stream_read(ClipboardStream& stream, std::span<std::uint8_t> buffer,
                                std::chrono::steady_clock::duration idle_timeout) {
  // The buffers read out are freed after the unlock: freeing them inside
  // would hold the pushing worker off for every chunk's free.
  std::vector<std::vector<std::uint8_t>> spent;
  std::unique_lock lock(stream.mutex);
  StreamState& st = stream.state;
  auto readable = wait_readable(stream, lock, buffer.size(), idle_timeout);
  if (!readable) return unexpected(readable.error());
  if (!*readable) return std::size_t{0};
  // Everything queued that fits: a reader that fell behind catches up in
  // one wake and one write instead of one per chunk.
  std::size_t n = 0;
  spent.reserve(st.chunks.size());
  while (n < buffer.size() && !st.chunks.empty()) {
    auto& front = st.chunks.front();
    const std::size_t left = front.size() - static_cast<std::size_t>(st.front_offset);
    const std::size_t take = std::min(left, buffer.size() - n);
    std::memcpy(buffer.data() + n, front.data() + st.front_offset, take);
    n += take;
    st.front_offset += take;
    if (st.front_offset >= front.size()) {
      spent.push_back(std::move(front));
      st.chunks.pop_front();
      st.front_offset = 0;
    }
  }
  note_taken(stream, lock, n);
  return n;
}

Result<std::size_t> stream_take(ClipboardStream& stream, std::vector<std::vector<std::uint8_t>>& out,
                                std::size_t wanted, std::chrono::steady_clock::duration idle_timeout) {
  std::unique_lock lock(stream.mutex);
  StreamState& st = stream.state;
  auto readable = wait_readable(stream, lock, wanted, idle_timeout);
  if (!readable) return unexpected(readable.error());
  if (!*readable) return std::size_t{0};
  // A chunk a byte read began on gives up what was read of it.
  if (st.front_offset > 0) {
    auto& front = st.chunks.front();
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(st.front_offset));
    st.front_offset = 0;
  }
  std::size_t n = 0;
  while (!st.chunks.empty() && (n == 0 || n + st.chunks.front().size() <= wanted)) {
    n += st.chunks.front().size();
    out.push_back(std::move(st.chunks.front()));
    st.chunks.pop_front();
  }
  note_taken(stream, lock, n);
  return n;
}

StreamReader::StreamReader(SharedStream stream) : stream_(std::move(stream)) {
  std::lock_guard lock(stream_->mutex);
  ++stream_->state.readers;
}

StreamReader::~StreamReader() {
  std::lock_guard lock(stream_->mutex);
  StreamState& st = stream_->state;
  if (--st.readers == 0 && !st.finished) {
    st.canceled = true;
    empty_queue(st);
  }
  stream_->changed.notify_all();
}

}  // namespace pondrel::clipboard_engine
