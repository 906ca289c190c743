#include "webdav/get_transfer.hpp"

#include <fmt/format.h>

#include <limits>
#include <thread>
#include <vector>

#include "clipboard/ids.hpp"
#include "clipboard_engine/file_broker.hpp"
#include "clipboard_engine/receive_state.hpp"
#include "clipboard_engine/size_math.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/printable.hpp"
#include "webdav/response.hpp"

namespace pondrel::webdav {

namespace ce = pondrel::clipboard_engine;

namespace {

const log::Logger kGetTransferLog("pondrel::clipboard");

constexpr std::size_t kCopyBuffer = 64 * 1024;
constexpr std::uint64_t kLogStep = 8ull * 1024 * 1024;
constexpr auto kSlowWrite = std::chrono::milliseconds(200);

using Began = std::chrono::steady_clock::time_point;

long long elapsed_ms(Began began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
}

// One request to the peer and the stream its answer arrives on.
struct SourceRequest {
  std::uint64_t transfer = 0;
  Began queued;
  ce::SharedStream stream;
  std::unique_ptr<ce::StreamReader> reader;
};

ce::FileKey key_of(const WebDavFileEntry& e, std::uint64_t transfer) { return {e.id, e.path_id, transfer}; }

Result<SourceRequest> start_source_request(WebDavFileEntry& e, std::uint64_t offset, std::uint64_t length,
                                           Began began) {
  SourceRequest r;
  r.transfer = e.ids->next();
  r.stream = ce::make_stream(length);
  ce::reset_file_stream(*r.stream);
  // Attached and registered before the request goes: the engine may push
  // the moment the peer answers.
  r.reader = std::make_unique<ce::StreamReader>(r.stream);
  ce::register_exact_stream_receiver(*e.receivers, key_of(e, r.transfer), r.stream);
  const bool whole = offset == 0 && length == e.size;
  const bool sent =
      whole ? e.outbound.send_blocking(wire::ClipFilesRequest{e.batch_id, r.transfer, e.id, e.path_id}).ok()
            : e.outbound
                  .send_blocking(wire::ClipFilesRequestRange{e.batch_id, r.transfer, e.id, e.path_id, offset, length})
                  .ok();
  if (!sent) {
    (void)ce::take_exact_stream_receiver(*e.receivers, key_of(e, r.transfer));
    return fail(ErrorKind::ConnectionReset, whole ? "file request channel closed" : "file range request channel closed");
  }
  kGetTransferLog.info(
      "[clip:file:webdav] source_request queued batch={} transfer={} source_path_id={} target_path_id={} name=\"{}\" "
      "offset={} length={} source_size={} elapsed_ms={}",
      e.batch_id, r.transfer, e.id, e.path_id, printable(e.name), offset, length, e.size, elapsed_ms(began));
  r.queued = std::chrono::steady_clock::now();
  return r;
}

void cancel_source_request(WebDavFileEntry& e, SourceRequest& r, std::string_view reason) {
  (void)ce::take_exact_stream_receiver(*e.receivers, key_of(e, r.transfer));
  ce::cancel_file_stream(*r.stream);
  (void)e.outbound.send_blocking(wire::ClipFilesCancel{e.batch_id, r.transfer});
  if (!reason.empty())
    kGetTransferLog.info(
        "[clip:file:webdav] transfer_cancelled_keep_offer batch={} transfer={} source_path_id={} target_path_id={} "
        "reason={}",
        e.batch_id, r.transfer, e.id, e.path_id, reason);
}

// The engine let go of the rest of a source whose reader (this GET) fell a
// whole queue behind; everything before that point has now been read, and
// the rest is asked for under a new transfer. Not a retry: the source did
// nothing wrong, and each resume follows a full queue's worth delivered.
Result<void> resume_source(WebDavFileEntry& e, SourceRequest& source, std::uint64_t offset, std::uint64_t length,
                           Began began) {
  cancel_source_request(e, source, "");
  const auto old_transfer = source.transfer;
  auto again = start_source_request(e, offset, length, began);
  if (!again) return unexpected(again.error());
  source = std::move(*again);
  kGetTransferLog.info(
      "[clip:file:webdav] source_resume batch={} old_transfer={} new_transfer={} source_path_id={} target_path_id={} "
      "offset={} remaining={}",
      e.batch_id, old_transfer, source.transfer, e.id, e.path_id, offset, length);
  return {};
}

bool paused(const SourceRequest& source, const Result<std::size_t>& read) {
  return !read && ce::stream_paused(*source.stream);
}

// A transfer that failed: the progress shows it stopped, the peer stops.
void give_up_transfer(WebDavFileEntry& e, SourceRequest& source, const GetOptions& o, std::string_view what) {
  ce::update_transfer_progress(e.progress.get(), e.name, 0, e.size, false);
  ce::clear_transfer_progress_later(e.progress.get(), e.name, o.clear_progress);
  cancel_source_request(e, source, "");
  kGetTransferLog.warn("[clip:file:webdav] {} failed or cancelled batch={} transfer={} source_path_id={} target_path_id={}", what,
            e.batch_id, source.transfer, e.id, e.path_id);
}

// Whether the source refused or can no longer be reached: what the reader
// has is all it gets, and it should not wait for a write to finish to learn it.
bool source_lost(const SourceRequest& source) { return ce::stream_failed_for_good(*source.stream); }

void log_source_lost(const WebDavFileEntry& e, const SourceRequest& source, std::uint64_t delivered,
                     std::uint64_t total, std::string_view reason) {
  kGetTransferLog.warn(
      "[clip:file:webdav] source_lost batch={} transfer={} source_path_id={} target_path_id={} delivered={}/{} "
      "reason={}",
      e.batch_id, source.transfer, e.id, e.path_id, delivered, total, reason);
}

Result<void> write_piece(Socket& socket, std::string_view bytes, std::string_view phase, const SourceRequest& source,
                         const WebDavFileEntry& e) {
  const auto transfer = source.transfer;
  const auto began = std::chrono::steady_clock::now();
  auto written = socket.write_all(bytes, [&] { return source_lost(source); });
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  if (!written) {
    kGetTransferLog.warn("[clip:file:webdav] socket_write_error phase={} transfer={} file={} bytes={} elapsed_us={} error={}",
              phase, transfer, e.id, bytes.size(), took.count(), written.error().text);
    return written;
  }
  if (took >= kSlowWrite)
    kGetTransferLog.warn("[clip:file:webdav] socket_write_slow phase={} transfer={} file={} bytes={} elapsed_us={}", phase,
              transfer, e.id, bytes.size(), took.count());
  return {};
}

Headers data_headers(const WebDavFileEntry& e, std::uint64_t length, const std::optional<ResolvedRange>& range) {
  Headers h{{"Content-Type", std::string(kOctetStream)}, {"Content-Length", std::to_string(length)}};
  if (range) h.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, e.size));
  h.emplace_back("Accept-Ranges", "bytes");
  h.emplace_back("Cache-Control", std::string(kNoStore));
  h.emplace_back("Pragma", "no-cache");
  h.emplace_back("Expires", "0");
  h.emplace_back("Last-Modified", "Thu, 01 Jan 2026 00:00:00 GMT");
  h.emplace_back("ETag", webdav_etag(e));
  h.emplace_back("Connection", "close");
  return h;
}

// Counts a GET in progress on its entry for as long as it lives.
class ActiveGet {
 public:
  explicit ActiveGet(WebDavFileEntry& e, const std::optional<ByteRange>& range) : e_(e) {
    const auto n = ++e_.active_requests;
    kGetTransferLog.info(
        "[clip:file:webdav] GET active_start batch={} source_path_id={} target_path_id={} name=\"{}\" active_gets={} "
        "range={}",
        e_.batch_id, e_.id, e_.path_id, printable(e_.name), n, range_debug_text(range));
  }
  ~ActiveGet() {
    const auto n = --e_.active_requests;
    kGetTransferLog.info("[clip:file:webdav] GET active_end batch={} source_path_id={} target_path_id={} name=\"{}\" active_gets={}",
              e_.batch_id, e_.id, e_.path_id, printable(e_.name), n);
  }
  ActiveGet(const ActiveGet&) = delete;
  ActiveGet& operator=(const ActiveGet&) = delete;

 private:
  WebDavFileEntry& e_;
};

// Raises a shared deadline to `until` unless it already reaches further.
void raise_to(std::atomic<std::uint64_t>& deadline, std::uint64_t until) {
  auto seen = deadline.load();
  while (seen < until && !deadline.compare_exchange_weak(seen, until)) {
  }
}

bool still_open(std::uint64_t until, std::uint64_t now) { return until != 0 && until >= now; }

// The paste gate: the authorization text, or nothing when it stayed shut.
// A pass for one file opens its whole batch for as long: a folder paste
// reads its files one after the other, far longer than one paste intent
// lasts, and each file must not wait for a paste of its own.
std::optional<std::string_view> pass_gate(WebDavFileEntry& e, const GetOptions& o) {
  auto& batch = *e.batch_authorized_until_ms;
  const auto authorized = e.authorized_until_ms.load();
  if (still_open(authorized, unix_time_ms(*o.clock))) {
    raise_to(batch, authorized);
    return "file_auth";
  }
  if (still_open(batch.load(), unix_time_ms(*o.clock))) return "batch_auth";
  const auto give_up = std::chrono::steady_clock::now() + o.gate_wait;
  for (;;) {
    const auto intent = o.paste_intent_until_ms ? o.paste_intent_until_ms() : 0;
    const auto now = unix_time_ms(*o.clock);
    if (still_open(intent, now)) {
      const auto until = ce::saturating_sum(now, kFileAuthorizationMillis);
      raise_to(e.authorized_until_ms, until);
      raise_to(batch, until);
      kGetTransferLog.info("[clip:file:webdav] GET authorization extended batch={} source_path_id={} target_path_id={} until_ms={}",
                e.batch_id, e.id, e.path_id, until);
      return "paste_intent";
    }
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(o.gate_step);
  }
}

Result<void> range_transfer(Socket& socket, WebDavFileEntry& e, const ResolvedRange& r, const GetOptions& o,
                            Began began) {
  auto source = start_source_request(e, r.first, r.length, began);
  if (!source) return unexpected(source.error());
  kGetTransferLog.info(
      "[clip:file:webdav] GET range started remote transfer batch={} transfer={} file={} name=\"{}\" range={}-{} len={} "
      "size={}",
      e.batch_id, source->transfer, e.id, printable(e.name), r.first, r.last, r.length, e.size);
  if (auto head = socket.write_all(format_head("HTTP/1.1 206 Partial Content", data_headers(e, r.length, r))); !head) {
    cancel_source_request(e, *source, "");
    return head;
  }
  ce::update_transfer_progress(e.progress.get(), e.name, r.first, e.size, true);
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t delivered = 0;
  std::uint64_t next_log = std::min(r.length, kLogStep);
  Result<void> outcome;
  while (delivered < r.length) {
    auto n = source->reader->read(buffer, o.read_idle);
    if (paused(*source, n)) {
      if (auto resumed = resume_source(e, *source, r.first + delivered, r.length - delivered, began); !resumed)
        return resumed;
      continue;
    }
    if (!n) {
      if (source_lost(*source)) log_source_lost(e, *source, delivered, r.length, n.error().text);
      outcome = unexpected(n.error());
      break;
    }
    if (*n == 0) {
      outcome = fail(ErrorKind::UnexpectedEof, fmt::format("file range ended at {}/{} bytes", delivered, r.length));
      break;
    }
    const auto take = std::min<std::uint64_t>(*n, r.length - delivered);
    if (delivered == 0)
      kGetTransferLog.info("[clip:file:webdav] first_range_source_bytes batch={} transfer={} file={} range={}-{} bytes={} "
                "upstream_wait_ms={} get_elapsed_ms={}",
                e.batch_id, source->transfer, e.id, r.first, r.last, take, elapsed_ms(source->queued), elapsed_ms(began));
    auto written = write_piece(socket, {reinterpret_cast<const char*>(buffer.data()), take}, "range_stream",
                               *source, e);
    if (written && delivered == 0)
      kGetTransferLog.info("[clip:file:webdav] first_range_returned_to_webdavfs batch={} transfer={} file={} range={}-{} bytes={} "
                "delivered={} absolute={} get_elapsed_ms={}",
                e.batch_id, source->transfer, e.id, r.first, r.last, take, take, r.first + take, elapsed_ms(began));
    if (!written) {
      if (source_lost(*source)) log_source_lost(e, *source, delivered, r.length, "given up while writing");
      if (!is_client_abort(written.error())) {
        outcome = written;
        break;
      }
      cancel_source_request(e, *source, "range_client_abort");
      kGetTransferLog.info(
          "[clip:file:webdav] GET range client closed early; keeping promise batch={} transfer={} source_path_id={} "
          "target_path_id={} range={}-{} delivered={}/{}",
          e.batch_id, source->transfer, e.id, e.path_id, r.first, r.last, delivered, r.length);
      return {};
    }
    delivered += take;
    ce::update_transfer_progress(e.progress.get(), e.name, std::min(r.first + delivered, e.size), e.size, true);
    if (delivered >= next_log || delivered == r.length) {
      kGetTransferLog.info("[clip:file:webdav] range_progress transfer={} file={} range={}-{} received={}/{} absolute={}/{}",
                source->transfer, e.id, r.first, r.last, delivered, r.length, r.first + delivered, e.size);
      next_log = ce::saturating_sum(next_log, kLogStep);
    }
  }
  if (outcome && delivered == r.length) {
    ce::update_transfer_progress(e.progress.get(), e.name, std::min(r.first + r.length, e.size), e.size,
                                 r.last + 1 < e.size);
    if (r.last + 1 >= e.size) ce::clear_transfer_progress_later(e.progress.get(), e.name, o.clear_progress);
    (void)ce::take_exact_stream_receiver(*e.receivers, key_of(e, source->transfer));
    kGetTransferLog.info("[clip:file:webdav] GET range completed batch={} transfer={} file={} range={}-{} received={} elapsed_ms={}",
              e.batch_id, source->transfer, e.id, r.first, r.last, delivered, elapsed_ms(began));
    return {};
  }
  give_up_transfer(e, *source, o, "GET range");
  return outcome;
}

Result<void> full_transfer(Socket& socket, WebDavFileEntry& e, const GetOptions& o, Began began) {
  kGetTransferLog.info("[clip:file:webdav] local file cache disabled batch={} file={} size={}", e.batch_id, e.id, e.size);
  if (auto head = socket.write_all(format_head("HTTP/1.1 200 OK", data_headers(e, e.size, std::nullopt))); !head)
    return head;
  kGetTransferLog.info("[clip:file:webdav] GET headers sent batch={} transfer=0 file={} size={} range=None", e.batch_id, e.id,
            e.size);
  if (e.size == 0) {
    ce::update_transfer_progress(e.progress.get(), e.name, 0, 0, false);
    ce::clear_transfer_progress_later(e.progress.get(), e.name, o.clear_progress);
    kGetTransferLog.info("[clip:file:webdav] GET completed empty file batch={} file={}", e.batch_id, e.id);
    return {};
  }
  auto source = start_source_request(e, 0, e.size, began);
  if (!source) return unexpected(source.error());
  ce::update_transfer_progress(e.progress.get(), e.name, 0, e.size, true);
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t received = 0;
  int retries = 0;
  bool first_piece = true;  // again after each retry
  std::uint64_t next_log = kLogStep;
  const auto fail_transfer = [&](Result<void> error) {
    give_up_transfer(e, *source, o, "GET");
    return error;
  };
  for (;;) {
    auto n = source->reader->read(buffer, o.read_idle);
    if (n && *n > 0) {
      const auto take = std::min<std::uint64_t>(*n, e.size - received);
      if (first_piece)
        kGetTransferLog.info(
            "[clip:file:webdav] first_source_bytes batch={} transfer={} file={} bytes={} upstream_wait_ms={} "
            "get_elapsed_ms={}",
            e.batch_id, source->transfer, e.id, take, elapsed_ms(source->queued), elapsed_ms(began));
      auto written = write_piece(socket, {reinterpret_cast<const char*>(buffer.data()), take}, "full_stream",
                                 *source, e);
      if (written && first_piece)
        kGetTransferLog.info(
            "[clip:file:webdav] first_returned_to_webdavfs batch={} transfer={} file={} bytes={} delivered={} "
            "get_elapsed_ms={}",
            e.batch_id, source->transfer, e.id, take, received + take, elapsed_ms(began));
      first_piece = false;
      if (!written) {
        if (source_lost(*source)) {
          log_source_lost(e, *source, received, e.size, "given up while writing");
          return fail_transfer(written);
        }
        kGetTransferLog.warn("[clip:file:webdav] Finder socket write failed batch={} transfer={} file={} delivered={}/{} error={}",
                  e.batch_id, source->transfer, e.id, received, e.size, written.error().text);
        if (!is_client_abort(written.error())) return fail_transfer(written);
        cancel_source_request(e, *source, "client_abort");
        kGetTransferLog.info(
            "[clip:file:webdav] GET client closed early; keeping promise batch={} transfer={} source_path_id={} "
            "target_path_id={} delivered={}/{}",
            e.batch_id, source->transfer, e.id, e.path_id, received, e.size);
        return {};
      }
      received += take;
      ce::update_transfer_progress(e.progress.get(), e.name, received, e.size, true);
      if (received >= next_log || received == e.size) {
        kGetTransferLog.info("[clip:file:webdav] stream_progress transfer={} file={} received={}/{} streamed={}/{} retries={}",
                  source->transfer, e.id, received, e.size, received, e.size, retries);
        next_log = ce::saturating_sum(next_log, kLogStep);
      }
      continue;
    }
    if (paused(*source, n)) {
      if (auto resumed = resume_source(e, *source, received, e.size - received, began); !resumed) return resumed;
      continue;
    }
    if (n && received == e.size) {
      ce::update_transfer_progress(e.progress.get(), e.name, received, e.size, false);
      ce::clear_transfer_progress_later(e.progress.get(), e.name, o.clear_progress);
      (void)ce::take_exact_stream_receiver(*e.receivers, key_of(e, source->transfer));
      kGetTransferLog.info("[clip:file:webdav] GET completed batch={} transfer={} file={} streamed={} elapsed_ms={}",
                e.batch_id, source->transfer, e.id, received, elapsed_ms(began));
      return {};
    }
    if (!n && received == e.size) return fail_transfer(unexpected(n.error()));
    // Refused, or no way to the source left: asking again would go nowhere.
    if (!n && source_lost(*source)) {
      log_source_lost(e, *source, received, e.size, n.error().text);
      return fail_transfer(unexpected(n.error()));
    }
    const std::string reason =
        n ? fmt::format("source ended at {}/{} bytes", received, e.size) : n.error().text;
    if (retries >= kSourceRetries) {
      kGetTransferLog.warn("[clip:file:webdav] source_retry_exhausted batch={} transfer={} file={} received={}/{} retries={} "
                "reason={}",
                e.batch_id, source->transfer, e.id, received, e.size, retries, reason);
      return fail_transfer(n ? fail(ErrorKind::UnexpectedEof, reason) : unexpected(n.error()));
    }
    ++retries;
    cancel_source_request(e, *source, "");
    const auto old_transfer = source->transfer;
    auto again = start_source_request(e, received, e.size - received, began);
    if (!again) return unexpected(again.error());
    *source = std::move(*again);
    first_piece = true;
    kGetTransferLog.warn(
        "[clip:file:webdav] source_retry batch={} old_transfer={} new_transfer={} source_path_id={} target_path_id={} "
        "offset={} remaining={} retry={}/{} reason={}",
        e.batch_id, old_transfer, source->transfer, e.id, e.path_id, received, e.size - received, retries,
        kSourceRetries, reason);
  }
}

}  // namespace

Result<void> serve_get(Socket& socket, FileTable& table, const std::string& key, const std::optional<ByteRange>& range,
                       const GetOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  SharedEntry entry;
  {
    std::lock_guard lock(table.mutex);
    if (!key.empty())
      if (auto it = table.entries.find(key); it != table.entries.end() && it->second->kind == EntryKind::File)
        entry = it->second;
  }
  if (!entry) return socket.write_all(format_response(kStatusNotFound, {}, ""));
  WebDavFileEntry& e = *entry;
  kGetTransferLog.info("[clip:file:webdav] GET dispatch batch={} file={} name=\"{}\" size={} path={} range={}", e.batch_id, e.id,
            e.name, e.size, key, range_debug_text(range));
  const auto resolved = resolve_byte_range(e.size, range);
  if (!resolved)
    return socket.write_all(format_head("HTTP/1.1 416 Range Not Satisfiable",
                                        {{"Content-Length", "0"},
                                         {"Content-Range", fmt::format("bytes */{}", e.size)},
                                         {"Accept-Ranges", "bytes"},
                                         {"Connection", "close"}}));
  ActiveGet active(e, range);
  const auto gate_began = std::chrono::steady_clock::now();
  const auto auth = pass_gate(e, options);
  if (!auth) {
    kGetTransferLog.warn(
        "[clip:file:webdav] refused early GET batch={} source_path_id={} target_path_id={} reason=no_paste_intent",
        e.batch_id, e.id, e.path_id);
    return socket.write_all(
        format_response(kStatusLocked, {{"Content-Type", "text/plain; charset=utf-8"}}, kLockedBody));
  }
  kGetTransferLog.info(
      "[clip:file:webdav] GET paste intent accepted batch={} source_path_id={} target_path_id={} auth={} wait_ms={} "
      "total_ms={}",
      e.batch_id, e.id, e.path_id, *auth, elapsed_ms(gate_began), elapsed_ms(began));
  {
    std::lock_guard lock(e.materialized_mutex);
    e.materialized_path.reset();
  }
  if (range) return range_transfer(socket, e, *resolved, options, began);
  return full_transfer(socket, e, options, began);
}

}  // namespace pondrel::webdav
