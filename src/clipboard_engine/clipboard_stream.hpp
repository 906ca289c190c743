#pragma once
// The bounded in-memory queue through which a received file's (or image's)
// bytes reach the one reader waiting for them: a WebDAV GET, a file promise,
// the File Provider bridge, an image paste. The engine pushes the chunks on
// the clipboard worker, checking each one's sequence number and the size
// announced at the start; the reader takes them on its own thread. Both
// sides meet only under the stream's mutex and wake each other through its
// one condition variable.
//
// What a caller may rely on:
// - At most queue_limit bytes plus one chunk are held, and a push never
//   waits: the worker that pushes takes every peer's clipboard messages, so
//   one reader that falls behind must not hold back another reader, another
//   file or another peer. A push that finds the queue full while a reader
//   holds the stream pauses it instead: that chunk and every later one of
//   the transfer are let go, what is queued stays to be read, and a read
//   that has taken all of it fails with "clipboard stream paused". The
//   reader then asks the peer for the rest from where it got to
//   (stream_paused tells this apart from a failure); the pusher tells the
//   peer to stop sending the transfer.
// - A reader attaches before it sends the request that fills the stream.
//   What is pushed while no reader holds the stream is charged to the
//   pushing peer's unread account (unread_bytes.hpp), when the push names
//   one: past its allowance the push is refused and the stream failed. A
//   full queue that nobody reads fails the stream as well.
// - The last reader to let go of a stream that has not finished cancels it.
// - A canceled or failed stream rejects every push until the next reset,
//   and holds no bytes: failing lets go of the queue as cancelling does.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/fnv.hpp"
#include "clipboard_engine/size_math.hpp"
#include "clipboard_engine/unread_bytes.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::uint64_t kStreamQueueLimit = 16ull * 1024 * 1024;
// Readers' idle time-outs: a file reader gives up on a silent peer after a
// minute, an image paste sooner, since an application waits for it.
inline constexpr std::chrono::seconds kFileReadIdleTimeout{60};
inline constexpr std::chrono::seconds kImageReadIdleTimeout{15};

struct StreamLimits {
  std::uint64_t queue_limit = kStreamQueueLimit;
  // How long a read that found less than its buffer waits for more while
  // the transfer is still coming: a reader woken per 16 KiB chunk would make
  // one file or socket write per chunk.
  std::chrono::steady_clock::duration read_gather = std::chrono::milliseconds(2);
};

// Why a stream failed. Data: its bytes did not check out (or it could not
// take them), and its reader may ask again. LinkEnded: the link its source
// was reached over ended, and another way to it is left: asking again goes
// that way. Refused: the source said it will not serve the request.
// Unreachable: no way to the source is left. After the last two, asking
// again is pointless.
enum class StreamFailure : std::uint8_t { Data, LinkEnded, Refused, Unreachable };

struct StreamState {
  std::deque<std::vector<std::uint8_t>> chunks;
  std::uint64_t expected_size = 0;
  std::uint64_t expected_checksum = 0;  // 0: none given
  std::uint64_t received = 0;
  std::uint64_t checksum = kFnv64Offset;
  std::uint64_t next_progress_mark = kProgressStep;
  std::uint64_t queued_bytes = 0;
  std::uint64_t front_offset = 0;
  std::uint32_t expected_seq = 0;
  bool finished = false;
  bool canceled = false;
  bool failed = false;
  StreamFailure failure = StreamFailure::Data;  // with failed
  // With failure LinkEnded: whether the source is still reached another way
  // (none: it is taken to be). A third core can let go of it later.
  std::function<bool()> source_reached;
  // The reader fell a whole queue behind: the transfer's chunks from
  // `received` on were let go of; what is queued is still read.
  bool paused = false;
  // Not part of a transfer: who is reading, so a push into a full queue can
  // tell a reader that is behind from nobody reading at all.
  std::size_t readers = 0;
  // While a reader gathers: the queued bytes at which a push wakes it (0:
  // every push wakes it).
  std::uint64_t wake_at = 0;
  // Queued bytes pushed while no reader held the stream, and whose account
  // they are charged to; given back as queued bytes leave.
  std::shared_ptr<UnreadAccount> charged_to;
  std::uint64_t charged = 0;
};

struct ClipboardStream {
  explicit ClipboardStream(std::uint64_t expected_size = 0, StreamLimits limits = {}) : limits(limits) {
    state.expected_size = expected_size;
  }
  // Gives back what the queue is still charged for.
  ~ClipboardStream();
  ClipboardStream(const ClipboardStream&) = delete;
  ClipboardStream& operator=(const ClipboardStream&) = delete;
  const StreamLimits limits;
  std::mutex mutex;
  std::condition_variable changed;
  StreamState state;  // guarded by mutex
};

using SharedStream = std::shared_ptr<ClipboardStream>;

inline SharedStream make_stream(std::uint64_t expected_size, StreamLimits limits = {}) {
  return std::make_shared<ClipboardStream>(expected_size, limits);
}

// A new transfer: every count back to its start, the given size and checksum
// expected. Readers stay attached.
void stream_reset(ClipboardStream& stream, std::uint64_t size, std::uint64_t checksum);
// The same for a reader about to ask for the file again: the expected size
// and checksum stay.
void reset_file_stream(ClipboardStream& stream);

enum class PushResult {
  Queued,
  // The queue was full with a reader attached, now or at an earlier push of
  // this transfer: the chunk was let go of and the stream is paused.
  Paused,
  // Out of sequence, beyond the expected size, the stream canceled or
  // failed, a full queue nobody reads, or, with no reader, beyond what
  // `unread` allows. The stream is then failed, except when it was canceled.
  Refused,
};

// Keeps the caller's buffer as the queued chunk instead of a copy of it: a
// received chunk is handed on, not copied again. `data` is left empty or
// unspecified whatever the result. Without `unread` a chunk that finds no
// reader is held as any other, up to the queue's limit. Never waits.
PushResult stream_push_chunk(ClipboardStream& stream, std::uint32_t seq, std::vector<std::uint8_t>&& data,
                             const std::shared_ptr<UnreadAccount>& unread = nullptr);
// stream_push_chunk, true when the chunk was queued.
bool stream_push(ClipboardStream& stream, std::uint32_t seq, std::span<const std::uint8_t> data);
bool stream_push(ClipboardStream& stream, std::uint32_t seq, std::vector<std::uint8_t>&& data,
                 const std::shared_ptr<UnreadAccount>& unread = nullptr);

// Whether the stream was paused for a reader that fell behind (and not
// reset since): its reader, once a read says so, asks for the rest.
bool stream_paused(ClipboardStream& stream);

// True when everything expected arrived with the expected checksum.
bool stream_finish(ClipboardStream& stream);

// Empties the queue and wakes everyone: a waiting read ends with
// "clipboard stream canceled", a waiting push returns false.
void cancel_file_stream(ClipboardStream& stream);

// Fails the transfer without a chunk: the reader is told at once instead of
// when the end arrives. What was queued goes.
void fail_file_stream(ClipboardStream& stream, StreamFailure why = StreamFailure::Data);
// The same for a source whose link ended, with the way to ask whether the
// source is still reached through another.
void fail_file_stream(ClipboardStream& stream, StreamFailure why, std::function<bool()> source_reached);

// Whether the stream failed for a reason that asking again cannot mend: its
// source refused, or cannot be reached (also once a source whose link ended
// is no longer reached another way).
bool stream_failed_for_good(ClipboardStream& stream);

// Up to buffer.size() bytes of what is queued (waiting while nothing is,
// and up to limits.read_gather for a fuller buffer while more is still to
// arrive); 0 at the end of a finished stream. Errors: "clipboard stream canceled"
// (Interrupted), "clipboard stream failed" (InvalidData), "clipboard
// source's link ended" (ConnectionReset), "clipboard source refused the
// request" (PermissionDenied), "clipboard source not reachable"
// (NotConnected), "clipboard stream paused" (Interrupted) once everything
// queued before a pause was read, "clipboard stream idle timeout"
// (TimedOut) when nothing happens for idle_timeout.
Result<std::size_t> stream_read(ClipboardStream& stream, std::span<std::uint8_t> buffer,
                                std::chrono::steady_clock::duration idle_timeout);

// stream_read for a reader that writes the bytes on as they are: the queued
// chunks themselves are moved to the end of `out`, whole, as many as fit in
// `wanted` bytes (at least one), with the same waits and errors; it returns
// their size, 0 at the end of a finished stream. No byte is copied.
Result<std::size_t> stream_take(ClipboardStream& stream, std::vector<std::vector<std::uint8_t>>& out,
                                std::size_t wanted, std::chrono::steady_clock::duration idle_timeout);

// A reader's hold on a stream, for as long as it reads. Letting go of the
// last hold on a stream that has not finished cancels it.
class StreamReader {
 public:
  explicit StreamReader(SharedStream stream);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> buffer, std::chrono::steady_clock::duration idle_timeout) {
    return stream_read(*stream_, buffer, idle_timeout);
  }
  Result<std::size_t> take(std::vector<std::vector<std::uint8_t>>& out, std::size_t wanted,
                           std::chrono::steady_clock::duration idle_timeout) {
    return stream_take(*stream_, out, wanted, idle_timeout);
  }
  ClipboardStream& stream() { return *stream_; }

 private:
  SharedStream stream_;
};

}  // namespace pondrel::clipboard_engine
