#include "clipboard_engine/file_send.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "clipboard_engine/file_move.hpp"
#include "clipboard_engine/file_send_pool.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/size_math.hpp"
#include "common/log.hpp"
#include "common/printable.hpp"
#include "common/optional_text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFileSendLog("pondrel::clipboard");

std::string range_text(const std::optional<RequestedRange>& range) {
  if (!range) return "None";
  return fmt::format("Some(({}, {}))", range->offset, range->length);
}

std::string_view mode_name(ChecksumMode mode) { return mode == ChecksumMode::Verified ? "Verified" : "Streaming"; }

const char* refusal_text(FileSendPool::Admission a) {
  switch (a) {
    case FileSendPool::Admission::PeerFull: return "the peer's sends fill its share of the file senders";
    case FileSendPool::Admission::PoolFull: return "the file senders are full";
    case FileSendPool::Admission::NoThread: return "no sender thread could be started";
    case FileSendPool::Admission::Queued: break;
  }
  return "";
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
  // The selection is a run of the batch's own map: no source is copied.
  FileSources::const_iterator first{}, last{};
  std::size_t selected = 0;
  if (sources && r.file_id) {
    first = sources->find(*r.file_id);
    last = first;
    if (first != sources->end()) {
      ++last;
      selected = 1;
    }
  } else if (sources) {
    first = sources->begin();
    last = sources->end();
    selected = sources->size();
  }
  if (selected == 0) {
    kFileSendLog.warn("[clip:lifecycle] request_unknown_file batch={} transfer={} file={}", r.batch_id, r.transfer_id,
              debug_optional(r.file_id));
    return;
  }
  kFileSendLog.info("[clip:lifecycle] send_begin batch={} transfer={} source_path_id={} target_path_id={} files={} range={}",
            r.batch_id, r.transfer_id, debug_optional(r.file_id), r.target_id, selected, range_text(r.range));

  FileSendContext ctx;
  ctx.mode = r.file_id ? ChecksumMode::Streaming : ChecksumMode::Verified;
  ctx.range = r.range;
  ctx.sources = std::move(sources);
  ctx.first = first;
  ctx.last = last;
  // Everything the send sends answers the peer that asked.
  ctx.outbound = sender->answering(r.from);
  ctx.batch_id = r.batch_id;
  ctx.transfer_id = r.transfer_id;
  ctx.target_id = r.target_id;
  ctx.key = FileSendKey{r.file_id, r.batch_id, r.transfer_id, r.target_id, r.from};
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
    // A newer request for the whole batch supersedes every send of it to
    // the same peer; another peer's transfer of the batch goes on.
    if (!r.file_id) {
      for (auto it = active.map.begin(); it != active.map.end();) {
        if (it->first.batch_id != r.batch_id || it->first.peer != r.from) {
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

  const FileSendKey key = ctx.key;
  const auto admitted = shared.file_send_pool->submit(FileSend(std::move(ctx)));
  if (admitted == FileSendPool::Admission::Queued) return;
  {
    std::lock_guard lock(shared.active_file_sends->mutex);
    shared.active_file_sends->map.erase(key);
  }
  // A peer can send requests at will: the refusals are counted, not each written.
  kFileSendLog.warn_limited("[clip:lifecycle] refusing file request batch={} transfer={} peer={}: {}", r.batch_id,
                            r.transfer_id, peer_text(r.from), refusal_text(admitted));
}

FileSend::FileSend(FileSendContext ctx) : ctx_(std::move(ctx)), next_(ctx_.first) {}

void FileSend::file_error(const Error& error) {
  kFileSendLog.warn("[clip:lifecycle] send_file_error batch={} transfer={} file={} path={}: {}", ctx_.batch_id,
                    ctx_.transfer_id, source_->source_id, source_->source_path.string(), error.text);
  end_file();
}

void FileSend::end_file() {
  file_.reset();
  source_ = nullptr;
  phase_ = Phase::NextFile;
}

// The next file opened and its span worked out; false when the send has no
// file left (or was cancelled before one).
bool FileSend::next_file() {
  while (next_ != ctx_.last) {
    if (ctx_.cancel.fired()) {
      kFileSendLog.info("[clip:lifecycle] send_canceled_before_file batch={} transfer={} request_file={} file={}",
                        ctx_.batch_id, ctx_.transfer_id, debug_optional(ctx_.key.file_id), next_->second.source_id);
      return false;
    }
    source_ = &next_->second;
    ++next_;
    auto file = SourceFile::open(*source_);
    if (!file) {
      file_error(file.error());
      continue;
    }
    file_.emplace(std::move(*file));
    span_ = resolve_send_span(source_->size, ctx_.range);
    checksum_ = kFnv64Offset;
    summed_ = 0;
    sent_ = 0;
    if (ctx_.mode == ChecksumMode::Verified) {
      phase_ = Phase::Checksum;
    } else {
      if (span_.offset != 0)
        if (auto at = file_->seek(span_.offset); !at) {
          file_error(at.error());
          continue;
        }
      phase_ = Phase::Start;
    }
    return true;
  }
  return false;
}

// After a pause, the file in hand opened again where its last turn left it.
bool FileSend::reopen() {
  if (file_) return true;
  auto file = SourceFile::open(*source_);
  if (!file) {
    file_error(file.error());
    return false;
  }
  file_.emplace(std::move(*file));
  const std::uint64_t at = span_.offset + (phase_ == Phase::Checksum ? summed_ : sent_);
  if (at == 0) return true;
  if (auto moved = file_->seek(at); !moved) {
    file_error(moved.error());
    return false;
  }
  return true;
}

bool FileSend::turn(std::uint64_t budget, std::vector<std::uint8_t>& scratch) {
  std::uint64_t used = 0;
  const auto progress = [&](std::optional<std::uint32_t> seq, std::uint64_t sent) {
    return SendProgress{ctx_.transfer_id, source_->source_id, seq, sent, span_.length};
  };
  const auto canceled = [&] {
    kFileSendLog.info("[clip:lifecycle] send_file_canceled transfer={} file={} sent={}", ctx_.transfer_id,
                      source_->source_id, sent_);
    end_file();
  };
  while (used < budget) {
    if (phase_ == Phase::NextFile) {
      if (!next_file()) return finish();
      used += kFileChunkSize;  // so a batch of empty files still takes turns
      continue;
    }
    if (!reopen()) continue;

    if (phase_ == Phase::Checksum) {
      // The whole file is read once for its checksum, a turn's worth at a time.
      while (summed_ < span_.length && used < budget) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), span_.length - summed_));
        auto n = file_->read(std::span(scratch).first(want));
        if (!n) {
          file_error(n.error());
          break;
        }
        if (*n == 0) break;  // shorter than recorded: the start says what was summed
        checksum_ = fnv1a_64_update(checksum_, std::span(scratch).first(*n));
        summed_ += *n;
        used += *n;
      }
      if (phase_ != Phase::Checksum) continue;  // the file failed
      if (summed_ < span_.length && used >= budget) continue;
      if (auto at = file_->seek(span_.offset); !at) {
        file_error(at.error());
        continue;
      }
      phase_ = Phase::Start;
    }

    if (phase_ == Phase::Start) {
      kFileSendLog.info(
          "[clip:lifecycle] send_file_start transfer={} source_path_id={} target_path_id={} name=\"{}\" size={} "
          "offset={} source_size={} checksum_mode={} path={}",
          ctx_.transfer_id, source_->source_id, ctx_.target_id, printable(source_->name), span_.length, span_.offset,
          source_->size, mode_name(ctx_.mode), source_->source_path.string());
      const std::uint64_t checksum = ctx_.mode == ChecksumMode::Verified ? checksum_ : 0;
      sent_ = 0;
      seq_ = 0;
      next_mark_ = kFileProgressStep;
      wire::ClipFileStart start{ctx_.transfer_id, source_->source_id, ctx_.target_id, source_->name, span_.length,
                                checksum};
      if (!send_with_queue_watchdog(ctx_.outbound, std::move(start), SendKind::File, "start",
                                    progress(std::nullopt, 0), system_clock(), &ctx_.cancel)) {
        if (ctx_.cancel.fired()) canceled();
        else end_file();
        continue;
      }
      phase_ = Phase::Data;
    }

    // Phase::Data: chunks read straight into the messages that carry them,
    // a run of them at a time, as many as the turn and the file have left.
    bool short_read = false;
    bool stopped = false;
    while (!stopped && sent_ < span_.length && used < budget) {
      if (ctx_.cancel.fired()) break;
      const std::uint64_t run_bytes = std::min(span_.length - sent_, budget - used);
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>(kFileReadAheadChunks, (run_bytes + kFileChunkSize - 1) / kFileChunkSize));
      std::vector<std::vector<std::uint8_t>> run(count);
      std::vector<std::span<std::uint8_t>> parts(count);
      for (std::size_t i = 0; i < count; ++i) {
        run[i].resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(kFileChunkSize, span_.length - sent_ - i * kFileChunkSize)));
        parts[i] = run[i];
      }
      auto n = file_->read_parts(parts);
      if (!n) {
        file_error(n.error());
        break;
      }
      if (*n == 0) {
        short_read = true;  // the file shrank: the receiver's size check tells
        break;
      }
      std::size_t left = *n;
      for (auto& data : run) {
        if (left == 0) break;
        if (ctx_.cancel.fired()) {
          stopped = true;
          break;
        }
        data.resize(std::min(data.size(), left));
        left -= data.size();
        const std::size_t size = data.size();
        wire::ClipFileChunk chunk{ctx_.transfer_id, source_->source_id, ctx_.target_id, seq_, std::move(data)};
        if (!send_with_queue_watchdog(ctx_.outbound, std::move(chunk), SendKind::File, "chunk",
                                      progress(seq_, sent_ + size), system_clock(), &ctx_.cancel)) {
          if (!ctx_.cancel.fired()) end_file();
          stopped = true;
          break;
        }
        sent_ += size;
        used += size;
        if (sent_ >= next_mark_ || sent_ == span_.length) {
          kFileSendLog.info("[clip:lifecycle] send_file_progress transfer={} file={} sent={}/{} offset={} source_size={}",
                            ctx_.transfer_id, source_->source_id, sent_, span_.length, span_.offset, source_->size);
          while (next_mark_ <= sent_) next_mark_ += kFileProgressStep;
        }
        seq_ = next_seq(seq_);
      }
    }
    if (phase_ != Phase::Data) continue;  // the file failed
    if (sent_ < span_.length && !short_read) {
      // Cancelled, or the turn is over and the file goes on in the next.
      if (ctx_.cancel.fired()) canceled();
      continue;
    }
    const bool ended =
        send_with_queue_watchdog(ctx_.outbound, wire::ClipFileEnd{ctx_.transfer_id, source_->source_id, ctx_.target_id},
                                 SendKind::File, "end", progress(std::nullopt, sent_));
    kFileSendLog.info(
        "[clip:lifecycle] send_file_end transfer={} source_path_id={} target_path_id={} name=\"{}\" sent={} offset={} "
        "source_size={}",
        ctx_.transfer_id, source_->source_id, ctx_.target_id, printable(source_->name), sent_, span_.offset, source_->size);
    if (ended && sent_ == span_.length && ctx_.key.peer.device_id) {
      std::lock_guard lock(ctx_.offers->mutex);
      auto it = ctx_.offers->map.find(ctx_.batch_id);
      if (it != ctx_.offers->map.end())
        it->second.deliveries.record(*ctx_.key.peer.device_id, source_->source_id, span_.offset, span_.length);
    }
    end_file();
  }
  return false;
}

bool FileSend::finish() {
  file_.reset();
  if (ctx_.cancel.fired()) {
    kFileSendLog.info("[clip:lifecycle] send_canceled batch={} transfer={} file={} notify=false", ctx_.batch_id,
                      ctx_.transfer_id, debug_optional(ctx_.key.file_id));
  } else {
    if (ctx_.mode == ChecksumMode::Verified)
      (void)ctx_.outbound.send_blocking(wire::ClipFilesEnd{ctx_.batch_id, ctx_.transfer_id});
    kFileSendLog.info("[clip:lifecycle] send_end_queued batch={} transfer={} file={}", ctx_.batch_id, ctx_.transfer_id,
                      debug_optional(ctx_.key.file_id));
  }
  {
    std::lock_guard lock(ctx_.active->mutex);
    ctx_.active->map.erase(ctx_.key);
  }
  settle_deferred_move(*ctx_.offers, *ctx_.active, ctx_.batch_id);
  return true;
}

void FileSend::abandon() {
  file_.reset();
  ctx_.cancel.fire();
  {
    std::lock_guard lock(ctx_.active->mutex);
    ctx_.active->map.erase(ctx_.key);
  }
  settle_deferred_move(*ctx_.offers, *ctx_.active, ctx_.batch_id);
}

void cancel_file_sends(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id, const PeerId& peer) {
  kFileSendLog.info("[clip:lifecycle] cancel_received batch={} transfer={}", batch_id, transfer_id);
  std::vector<std::optional<std::uint64_t>> cancelled;
  {
    auto& active = *shared.active_file_sends;
    std::lock_guard lock(active.mutex);
    for (auto it = active.map.begin(); it != active.map.end();) {
      // Only the peer that asked for a transfer may stop it.
      if (it->first.batch_id != batch_id || it->first.transfer_id != transfer_id || it->first.peer != peer) {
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

std::size_t end_peer_file_sends(ClipboardShared& shared, const PeerId& peer) {
  std::size_t ended = 0;
  {
    auto& active = *shared.active_file_sends;
    std::lock_guard lock(active.mutex);
    for (auto it = active.map.begin(); it != active.map.end();) {
      if (!same_link(it->first.peer, peer)) {
        ++it;
        continue;
      }
      it->second.fire();
      ++ended;
      it = active.map.erase(it);
    }
  }
  // The waiting ones end now, the running ones at their next chunk; each
  // settles a move report that waited for it as it ends.
  shared.file_send_pool->drop_peer(peer);
  return ended;
}

bool batch_sends_running(ActiveFileSends& active, std::uint64_t batch_id) {
  std::lock_guard lock(active.mutex);
  return std::ranges::any_of(active.map, [&](const auto& entry) { return entry.first.batch_id == batch_id; });
}

}  // namespace pondrel::clipboard_engine
