#include "clipboard_engine/file_send.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "clipboard_engine/file_move.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/sender_threads.hpp"
#include "clipboard_engine/size_math.hpp"
#include "clipboard_engine/source_file.hpp"
#include "common/fnv.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFileSendLog("pondrel::clipboard");

std::string range_text(const std::optional<RequestedRange>& range) {
  if (!range) return "None";
  return fmt::format("Some(({}, {}))", range->offset, range->length);
}

std::string_view mode_name(ChecksumMode mode) { return mode == ChecksumMode::Verified ? "Verified" : "Streaming"; }

// The checksum of the next `length` bytes (fewer when the file ends first).
Result<std::uint64_t> checksum_of(SourceFile& file, std::uint64_t length, std::span<std::uint8_t> buffer) {
  std::uint64_t state = kFnv64Offset;
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    auto n = file.read(buffer.first(want));
    if (!n) return unexpected(n.error());
    if (*n == 0) break;
    state = fnv1a_64_update(state, buffer.first(*n));
    done += *n;
  }
  return state;
}

void log_file_error(const FileSendContext& ctx, const FileSource& source, const Error& error) {
  kFileSendLog.warn("[clip:lifecycle] send_file_error batch={} transfer={} file={} path={}: {}", ctx.batch_id,
            ctx.transfer_id, source.source_id, source.source_path.string(), error.text);
}

void record_delivery(const FileSendContext& ctx, const FileSource& source, const SendSpan& span) {
  if (!ctx.peer) return;
  std::lock_guard lock(ctx.offers->mutex);
  auto it = ctx.offers->map.find(ctx.batch_id);
  if (it != ctx.offers->map.end()) it->second.deliveries.record(*ctx.peer, source.source_id, span.offset, span.length);
}

// One file: start, chunks, end. Failures are logged here and end only this file.
void send_one_file(FileSendContext& ctx, const FileSource& source, std::vector<std::uint8_t>& buffer) {
  auto file = SourceFile::open(source);
  if (!file) return log_file_error(ctx, source, file.error());
  const SendSpan span = resolve_send_span(source.size, ctx.range);
  std::uint64_t checksum = 0;
  if (ctx.mode == ChecksumMode::Verified) {
    auto sum = checksum_of(*file, span.length, buffer);
    if (!sum) return log_file_error(ctx, source, sum.error());
    checksum = *sum;
  }
  if (span.offset != 0 || ctx.mode == ChecksumMode::Verified) {
    if (auto at = file->seek(span.offset); !at) return log_file_error(ctx, source, at.error());
  }
  kFileSendLog.info(
      "[clip:lifecycle] send_file_start transfer={} source_path_id={} target_path_id={} name=\"{}\" size={} "
      "offset={} source_size={} checksum_mode={} path={}",
      ctx.transfer_id, source.source_id, ctx.target_id, source.name, span.length, span.offset, source.size,
      mode_name(ctx.mode), source.source_path.string());
  const auto progress = [&](std::optional<std::uint32_t> seq, std::uint64_t sent) {
    return SendProgress{ctx.transfer_id, source.source_id, seq, sent, span.length};
  };
  wire::ClipFileStart start{ctx.transfer_id, source.source_id, ctx.target_id, source.name, span.length, checksum};
  std::uint64_t sent = 0;
  const auto canceled = [&] {
    kFileSendLog.info("[clip:lifecycle] send_file_canceled transfer={} file={} sent={}", ctx.transfer_id, source.source_id,
              sent);
  };
  if (!send_with_queue_watchdog(ctx.outbound, std::move(start), SendKind::File, "start", progress(std::nullopt, 0),
                                system_clock(), &ctx.cancel)) {
    if (ctx.cancel.fired()) canceled();
    return;
  }

  std::uint64_t next_mark = kFileProgressStep;
  std::uint32_t seq = 0;
  while (sent < span.length) {
    if (ctx.cancel.fired()) return canceled();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), span.length - sent));
    auto n = file->read(std::span(buffer).first(want));
    if (!n) return log_file_error(ctx, source, n.error());
    if (*n == 0) break;  // the file shrank: the receiver's size check tells
    wire::ClipFileChunk chunk{ctx.transfer_id, source.source_id, ctx.target_id, seq,
                              std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n))};
    if (!send_with_queue_watchdog(ctx.outbound, std::move(chunk), SendKind::File, "chunk", progress(seq, sent + *n),
                                  system_clock(), &ctx.cancel)) {
      if (ctx.cancel.fired()) canceled();
      return;
    }
    sent += *n;
    if (sent >= next_mark || sent == span.length) {
      kFileSendLog.info("[clip:lifecycle] send_file_progress transfer={} file={} sent={}/{} offset={} source_size={}",
                ctx.transfer_id, source.source_id, sent, span.length, span.offset, source.size);
      while (next_mark <= sent) next_mark += kFileProgressStep;
    }
    seq = next_seq(seq);
  }
  const bool ended = send_with_queue_watchdog(ctx.outbound, wire::ClipFileEnd{ctx.transfer_id, source.source_id, ctx.target_id},
                                              SendKind::File, "end", progress(std::nullopt, sent));
  kFileSendLog.info(
      "[clip:lifecycle] send_file_end transfer={} source_path_id={} target_path_id={} name=\"{}\" sent={} offset={} "
      "source_size={}",
      ctx.transfer_id, source.source_id, ctx.target_id, source.name, sent, span.offset, source.size);
  if (ended && sent == span.length) record_delivery(ctx, source, span);
}

void start_file_sender(SenderThreads& threads, const std::shared_ptr<ActiveFileSends>& active, FileSendContext ctx) {
  const FileSendKey key = ctx.key;
  if (threads.run([ctx = std::move(ctx)]() mutable { run_file_send(std::move(ctx)); })) return;
  {
    std::lock_guard lock(active->mutex);
    active->map.erase(key);
  }
  kFileSendLog.warn("[clip:lifecycle] cannot start sender batch={} transfer={}: {}", key.batch_id, key.transfer_id,
                    "no thread could be started");
}

}  // namespace

SendSpan resolve_send_span(std::uint64_t size, const std::optional<RequestedRange>& range) {
  if (!range) return {0, size};
  const std::uint64_t offset = std::min(range->offset, size);
  return {offset, std::min(size - offset, range->length)};
}

void serve_file_request(ClipboardShared& shared, const FileRequest& r) {
  auto sender = clone_outbound(shared);
  if (!sender) {
    kFileSendLog.warn("Cannot send requested clipboard files: outbound channel missing");
    return;
  }
  std::shared_ptr<const FileSources> sources;
  {
    std::lock_guard lock(shared.local_file_offers->mutex);
    auto it = shared.local_file_offers->map.find(r.batch_id);
    if (it == shared.local_file_offers->map.end()) {
      kFileSendLog.warn("Clipboard file request for unknown batch {}", r.batch_id);
      return;
    }
    sources = it->second.sources;
  }
  if (r.range && !r.file_id) {
    kFileSendLog.warn("[clip:lifecycle] refusing ranged batch request without file id batch={} transfer={}", r.batch_id,
              r.transfer_id);
    return;
  }
  std::vector<FileSource> selected;
  if (sources && r.file_id) {
    if (auto it = sources->find(*r.file_id); it != sources->end()) selected.push_back(it->second);
  } else if (sources) {
    for (const auto& [id, source] : *sources) selected.push_back(source);
  }
  if (selected.empty()) {
    kFileSendLog.warn("[clip:lifecycle] request_unknown_file batch={} transfer={} file={}", r.batch_id, r.transfer_id,
              debug_optional(r.file_id));
    return;
  }
  kFileSendLog.info("[clip:lifecycle] send_begin batch={} transfer={} source_path_id={} target_path_id={} files={} range={}",
            r.batch_id, r.transfer_id, debug_optional(r.file_id), r.target_id, selected.size(), range_text(r.range));

  FileSendContext ctx;
  ctx.mode = r.file_id ? ChecksumMode::Streaming : ChecksumMode::Verified;
  ctx.range = r.range;
  ctx.sources = std::move(selected);
  ctx.outbound = std::move(*sender);
  ctx.batch_id = r.batch_id;
  ctx.transfer_id = r.transfer_id;
  ctx.target_id = r.target_id;
  ctx.key = FileSendKey{r.file_id, r.batch_id, r.transfer_id, r.target_id};
  ctx.peer = r.peer;
  ctx.active = shared.active_file_sends;
  ctx.offers = shared.local_file_offers;

  struct Replaced {
    std::uint64_t transfer_id;
    std::optional<std::uint64_t> file_id;
  };
  std::vector<Replaced> replaced;
  {
    auto& active = *shared.active_file_sends;
    std::lock_guard lock(active.mutex);
    if (active.map.contains(ctx.key)) {
      kFileSendLog.info("[clip:lifecycle] send_already_active batch={} transfer={} file={}", r.batch_id, r.transfer_id,
                debug_optional(r.file_id));
      return;
    }
    // A newer request for the whole batch supersedes every send of it.
    if (!r.file_id) {
      for (auto it = active.map.begin(); it != active.map.end();) {
        if (it->first.batch_id != r.batch_id) {
          ++it;
          continue;
        }
        it->second.fire();
        replaced.push_back({it->first.transfer_id, it->first.file_id});
        it = active.map.erase(it);
      }
    }
    active.map.emplace(ctx.key, ctx.cancel);
  }
  for (const auto& p : replaced)
    kFileSendLog.warn("[clip:lifecycle] send_replace_active batch={} transfer={} file={} previous_transfer={} previous_file={}",
              r.batch_id, r.transfer_id, debug_optional(r.file_id), p.transfer_id, debug_optional(p.file_id));
  start_file_sender(*shared.sender_threads, shared.active_file_sends, std::move(ctx));
}

void run_file_send(FileSendContext ctx) {
  std::vector<std::uint8_t> buffer(kFileChunkSize);
  for (const auto& source : ctx.sources) {
    if (ctx.cancel.fired()) {
      kFileSendLog.info("[clip:lifecycle] send_canceled_before_file batch={} transfer={} request_file={} file={}",
                ctx.batch_id, ctx.transfer_id, debug_optional(ctx.key.file_id), source.source_id);
      break;
    }
    send_one_file(ctx, source, buffer);
  }
  if (ctx.cancel.fired()) {
    kFileSendLog.info("[clip:lifecycle] send_canceled batch={} transfer={} file={} notify=false", ctx.batch_id,
              ctx.transfer_id, debug_optional(ctx.key.file_id));
  } else {
    if (ctx.mode == ChecksumMode::Verified) (void)ctx.outbound.send_blocking(wire::ClipFilesEnd{ctx.batch_id, ctx.transfer_id});
    kFileSendLog.info("[clip:lifecycle] send_end_queued batch={} transfer={} file={}", ctx.batch_id, ctx.transfer_id,
              debug_optional(ctx.key.file_id));
  }
  {
    std::lock_guard lock(ctx.active->mutex);
    ctx.active->map.erase(ctx.key);
  }
  settle_deferred_move(*ctx.offers, *ctx.active, ctx.batch_id);
}

void cancel_file_sends(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id) {
  kFileSendLog.info("[clip:lifecycle] cancel_received batch={} transfer={}", batch_id, transfer_id);
  std::vector<std::optional<std::uint64_t>> cancelled;
  {
    auto& active = *shared.active_file_sends;
    std::lock_guard lock(active.mutex);
    for (auto it = active.map.begin(); it != active.map.end();) {
      if (it->first.batch_id != batch_id || it->first.transfer_id != transfer_id) {
        ++it;
        continue;
      }
      it->second.fire();
      cancelled.push_back(it->first.file_id);
      it = active.map.erase(it);
    }
  }
  if (cancelled.empty()) kFileSendLog.info("[clip:lifecycle] cancel_outgoing_missing batch={} transfer={}", batch_id, transfer_id);
  for (const auto& file : cancelled)
    kFileSendLog.info("[clip:lifecycle] cancel_outgoing_applied batch={} transfer={} file={}", batch_id, transfer_id,
              debug_optional(file));
}

bool batch_sends_running(ActiveFileSends& active, std::uint64_t batch_id) {
  std::lock_guard lock(active.mutex);
  return std::ranges::any_of(active.map, [&](const auto& entry) { return entry.first.batch_id == batch_id; });
}

}  // namespace pondrel::clipboard_engine
