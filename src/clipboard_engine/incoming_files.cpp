#include "clipboard_engine/incoming_files.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "clipboard/file_names.hpp"
#include "clipboard/manifest_names.hpp"
#include "clipboard_engine/file_batches.hpp"
#include "common/atomic_file.hpp"
#include "common/printable.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kIncomingFilesLog("pondrel::clipboard");

// Another transfer of the same file to the same reader, whose transfer id
// the stale-message lines show.
std::optional<std::uint64_t> other_transfer(const ClipboardEngineState& state, const FileKey& key) {
  for (const auto& [k, f] : state.incoming_files)
    if (k.file_id == key.file_id && k.target_id == key.target_id) return k.transfer_id;
  return std::nullopt;
}

std::optional<std::uint64_t> batch_of(const ClipboardEngineState& state, std::uint64_t file_id) {
  auto it = state.file_batches.find(file_id);
  if (it == state.file_batches.end()) return std::nullopt;
  return it->second;
}

IncomingBatch* batch_record(ClipboardEngineState& state, std::optional<std::uint64_t> batch_id) {
  if (!batch_id) return nullptr;
  auto it = state.batches.find(*batch_id);
  return it == state.batches.end() ? nullptr : &it->second;
}

std::string stream_label(const ClipboardEngineState& state, std::uint64_t file_id, std::string_view name) {
  if (auto it = state.file_paths.find(file_id); it != state.file_paths.end()) return it->second;
  return "<stream>/" + clipboard::sanitize_path_component(name);
}

bool stream_done(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  return stream.state.finished || stream.state.canceled || stream.state.failed;
}

// Where a batch file that no reader streams is written: the cache folder's
// own folder for the batch, under the name first chosen for that file. Two
// files of one batch get two names even when they sanitise to one (or
// differ only in case, as a Mac's file system does not tell apart), and two
// batches never share a folder.
Result<std::filesystem::path> batch_cache_path(const ClipboardShared& shared, IncomingBatch& batch,
                                               std::uint64_t batch_id, std::uint64_t file_id, std::string_view name) {
  if (shared.cache_dir.empty()) return fail(ErrorKind::NotFound, "no clipboard cache folder");
  const std::filesystem::path folder = shared.cache_dir / std::to_string(batch_id);
  if (auto made = create_private_dirs(folder); !made) return unexpected(made.error());
  if (auto it = batch.cache_paths.find(file_id); it != batch.cache_paths.end()) return it->second;
  std::unordered_set<std::string> taken;
  for (const auto& [id, path] : batch.cache_paths) taken.insert(ascii_lowercase(path.filename().string()));
  auto path = free_cache_path(
      folder, clipboard::sanitize_path_component(name),
      [&](const std::filesystem::path& p) { return taken.contains(ascii_lowercase(p.filename().string())); },
      [&] { return shared.ids->next(); });
  batch.cache_paths.emplace(file_id, path);
  return path;
}

// The reader fell a whole queue behind: the peer is asked to stop sending
// what would only be let go of, and the reader asks for the rest once it
// has read what is queued. The ask waits for nothing: on a full outbound
// channel it is left to the reader, who cancels the transfer as it asks
// again.
void pause_transfer(ClipboardShared& shared, const FileKey& key, IncomingFile& file) {
  file.paused = true;
  kIncomingFilesLog.info(
      "[clip:lifecycle] recv_stream_paused batch={} transfer={} source_path_id={} target_path_id={} received={}/{}",
      debug_optional(file.batch), key.transfer_id, key.file_id, key.target_id, file.received, file.size);
  if (!file.batch) return;
  if (auto sender = clone_outbound(shared))
    (void)sender->try_send(wire::ClipFilesCancel{*file.batch, key.transfer_id});
}

void mark_failed(IncomingFile& file) {
  file.failed = true;
  // The reader hears of it now rather than at the end message, which may
  // never come.
  if (auto* stream = std::get_if<SharedStream>(&file.sink)) fail_file_stream(**stream);
}

}  // namespace

std::filesystem::path free_cache_path(const std::filesystem::path& folder, const std::string& name,
                                      const std::function<bool(const std::filesystem::path&)>& taken,
                                      const clipboard::IdSource& fresh_id) {
  const clipboard::NameTaken is_taken = [&](std::string_view candidate) {
    const auto p = folder / candidate;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) || taken(p);
  };
  return folder / clipboard::unique_sibling_name(name, is_taken, fresh_id);
}

void discard_incoming_file(IncomingFile& file) {
  if (auto* partial = std::get_if<PartialFile>(&file.sink)) partial->discard();
  // A paused stream is its reader's now, maybe already for a newer transfer.
  else if (auto& stream = std::get<SharedStream>(file.sink); stream && !file.paused) cancel_file_stream(*stream);
}

void drop_incoming_files(ClipboardShared& shared, ClipboardEngineState& state,
                         const std::unordered_set<std::uint64_t>& file_ids,
                         const std::function<bool(const FileKey&, const IncomingFile&)>& which) {
  for (auto it = state.incoming_files.begin(); it != state.incoming_files.end();) {
    if (!file_ids.contains(it->first.file_id) || !which(it->first, it->second)) {
      ++it;
      continue;
    }
    discard_incoming_file(it->second);
    take_exact_stream_receiver(*shared.exact_receivers, it->first);
    it = state.incoming_files.erase(it);
  }
}

bool incoming_file_alive(const IncomingFile& file, Clock::Instant now) {
  if (file.failed || file.paused || now - file.last_activity >= kIncomingFileIdle) return false;
  const auto* stream = std::get_if<SharedStream>(&file.sink);
  return !stream || !*stream || !stream_done(**stream);
}

std::size_t drop_incoming_files_of(ClipboardShared& shared, ClipboardEngineState& state,
                                   const std::function<std::optional<StreamFailure>(const PeerId&)>& lost) {
  std::size_t dropped = 0;
  for (auto it = state.incoming_files.begin(); it != state.incoming_files.end();) {
    const auto why = lost(it->second.from);
    if (!why) {
      ++it;
      continue;
    }
    if (const auto* stream = std::get_if<SharedStream>(&it->second.sink); stream && *stream) {
      if (!stream_done(**stream)) fail_source_stream(shared, **stream, it->second.from, *why);
    } else {
      discard_incoming_file(it->second);
    }
    take_exact_stream_receiver(*shared.exact_receivers, it->first);
    it = state.incoming_files.erase(it);
    ++dropped;
  }
  return dropped;
}

namespace {

struct OpenTransfers {
  std::size_t of_peer = 0;
  std::size_t all = 0;
  bool full() const { return of_peer >= kMaxIncomingFilesPerPeer || all >= kMaxIncomingFiles; }
};

// A start under an open transfer's key replaces that transfer, so that one
// is not counted.
OpenTransfers open_transfers(const ClipboardEngineState& state, const FileKey& key, const PeerId& from) {
  OpenTransfers n;
  for (const auto& [k, f] : state.incoming_files) {
    if (k == key) continue;
    ++n.all;
    if (f.from == from) ++n.of_peer;
  }
  return n;
}

bool room_for_transfer(ClipboardShared& shared, ClipboardEngineState& state, const FileKey& key, const PeerId& from) {
  if (!open_transfers(state, key, from).full()) return true;
  const auto now = shared.clock->now();
  for (auto it = state.incoming_files.begin(); it != state.incoming_files.end();) {
    if (it->first == key || incoming_file_alive(it->second, now)) {
      ++it;
      continue;
    }
    // A stream its reader is done with has nothing left to give up.
    const auto* stream = std::get_if<SharedStream>(&it->second.sink);
    if (!stream || !*stream || !stream_done(**stream)) discard_incoming_file(it->second);
    take_exact_stream_receiver(*shared.exact_receivers, it->first);
    it = state.incoming_files.erase(it);
  }
  const auto open = open_transfers(state, key, from);
  if (!open.full()) return true;
  kIncomingFilesLog.warn_limited(
      "[clip:lifecycle] recv_file_refused source_path_id={} target_path_id={} transfer={}: {} transfers open, {} from "
      "this peer",
      key.file_id, key.target_id, key.transfer_id, open.all, open.of_peer);
  return false;
}

}  // namespace

void on_file_start(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFileStart& m,
                   const PeerId& from) {
  const FileKey key{m.id, m.target_id, m.transfer_id};
  const auto batch_id = batch_of(state, m.id);
  IncomingBatch* batch = batch_record(state, batch_id);
  SharedStream receiver = take_exact_stream_receiver(*shared.exact_receivers, key);
  if (!receiver && m.target_id != 0) {
    kIncomingFilesLog.warn(
        "[clip:lifecycle] recv_stream_target_mismatch source_path_id={} target_path_id={} transfer={} "
        "expected_exact_receiver=true",
        m.id, m.target_id, m.transfer_id);
    kIncomingFilesLog.warn("Failed to create clipboard transfer file {}: {}", m.name, "missing exact stream target receiver");
    return;
  }
  if (!receiver && !batch) {
    // Nobody here asked for it: no reader waits, no batch holds the file.
    kIncomingFilesLog.warn_limited("[clip:lifecycle] recv_unrequested_file_dropped kind={} source_path_id={} target_path_id={} transfer={}",
                      wire::ClipFileStart::kName, m.id, m.target_id, m.transfer_id);
    return;
  }
  if (!room_for_transfer(shared, state, key, from)) {
    // The reader that waits for it learns now rather than at its time-out.
    if (receiver) cancel_file_stream(*receiver);
    return;
  }

  std::filesystem::path destination;
  FileSink sink;
  if (receiver) {
    std::erase_if(state.incoming_files, [&](const auto& entry) {
      const auto& [k, f] = entry;
      const auto* stream = std::get_if<SharedStream>(&f.sink);
      return k.file_id == m.id && k.target_id == m.target_id && stream && *stream &&
             (f.paused || stream_done(**stream));
    });
    if (batch_id)
      kIncomingFilesLog.info("[clip:lifecycle] recv_stream_transfer_begin batch={} transfer={} source_path_id={} target_path_id={}",
                *batch_id, m.transfer_id, m.id, m.target_id);
    destination = stream_label(state, m.id, m.name);
    sink = std::move(receiver);
  } else if (auto stream = state.file_streams.find(m.id); stream != state.file_streams.end()) {
    kIncomingFilesLog.info("[clip:lifecycle] recv_stream_transfer_begin batch={} transfer={} source_path_id={} target_path_id={}",
              *batch_id, m.transfer_id, m.id, m.target_id);
    destination = stream_label(state, m.id, m.name);
    sink = stream->second;
  } else {
    switch_active_transfer(shared, state, *batch, *batch_id, m.transfer_id);
    auto path = batch_cache_path(shared, *batch, *batch_id, m.id, m.name);
    if (!path) {
      kIncomingFilesLog.warn("Failed to create clipboard transfer file {}: {}", m.name, path.error().text);
      return;
    }
    auto partial = PartialFile::create(partial_file_path(*path));
    if (!partial) {
      kIncomingFilesLog.warn("Failed to create clipboard transfer file {}: {}", m.name, partial.error().text);
      return;
    }
    destination = std::move(*path);
    sink = std::move(*partial);
  }

  if (auto* stream = std::get_if<SharedStream>(&sink)) stream_reset(**stream, m.size, m.checksum);
  if (batch) {
    batch->completed.erase(m.id);
    batch->end_received = false;
  }
  IncomingFile file;
  file.batch = batch_id;
  file.final_path = destination;
  if (std::holds_alternative<SharedStream>(sink)) file.unread = state.unread.account(from);
  file.sink = std::move(sink);
  file.transfer_id = m.transfer_id;
  file.size = m.size;
  file.expected_checksum = m.checksum;
  file.from = from;
  file.last_activity = shared.clock->now();
  state.incoming_files.insert_or_assign(key, std::move(file));
  kIncomingFilesLog.info(
      "[clip:lifecycle] recv_file_start batch={} transfer={} source_path_id={} target_path_id={} name=\"{}\" size={}",
      debug_optional(batch_id), m.transfer_id, m.id, m.target_id, printable(m.name), m.size);
}

void on_file_chunk(ClipboardShared& shared, ClipboardEngineState& state, wire::ClipFileChunk&& m) {
  const FileKey key{m.id, m.target_id, m.transfer_id};
  auto it = state.incoming_files.find(key);
  if (it == state.incoming_files.end()) {
    // Peers can send these at will: the lines are rate-limited.
    if (auto other = other_transfer(state, key))
      kIncomingFilesLog.warn_limited(
          "[clip:lifecycle] recv_stale_chunk source_path_id={} target_path_id={} transfer={} active_transfer={}", m.id,
          m.target_id, m.transfer_id, *other);
    else
      kIncomingFilesLog.warn_limited("[clip:lifecycle] recv_chunk_without_start source_path_id={} target_path_id={} transfer={} seq={}",
                        m.id, m.target_id, m.transfer_id, m.seq);
    return;
  }
  IncomingFile& f = it->second;
  if (f.failed || f.paused) return;
  f.last_activity = shared.clock->now();
  if (m.seq != f.expected_seq) {
    kIncomingFilesLog.warn("Clipboard file chunk sequence mismatch for {}: expected {}, got {}", f.final_path.string(), f.expected_seq,
              m.seq);
    mark_failed(f);
    return;
  }
  const std::uint64_t new_received = saturating_sum(f.received, m.data.size());
  if (new_received > f.size) {
    kIncomingFilesLog.warn("Clipboard file chunk overflow for {}: expected {}, got at least {}", f.final_path.string(), f.size, new_received);
    mark_failed(f);
    return;
  }
  // Only a checksum the start announced is ever compared. Summed before the
  // bytes go on: a stream keeps the chunk itself rather than a copy.
  const std::uint64_t checksum = f.expected_checksum != 0 ? fnv1a_64_update(f.checksum, m.data) : f.checksum;
  if (auto* partial = std::get_if<PartialFile>(&f.sink)) {
    if (auto written = partial->write_all(m.data); !written) {
      kIncomingFilesLog.warn("Failed to write clipboard file chunk for {}: {}", f.final_path.string(), written.error().text);
      mark_failed(f);
      return;
    }
  } else {
    switch (stream_push_chunk(*std::get<SharedStream>(f.sink), m.seq, std::move(m.data), f.unread)) {
      case PushResult::Queued: break;
      case PushResult::Paused: pause_transfer(shared, key, f); return;
      case PushResult::Refused: f.failed = true; return;
    }
  }
  f.received = new_received;
  f.checksum = checksum;
  f.expected_seq = next_seq(f.expected_seq);
  if (f.received >= f.next_progress_mark || f.received == f.size) {
    kIncomingFilesLog.info("[clip:recv] file progress path={} received={}/{}", f.final_path.string(), f.received, f.size);
    f.next_progress_mark = std::max(f.next_progress_mark, progress_mark_after(f.received));
  }
}

void on_file_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFileEnd& m) {
  const FileKey key{m.id, m.target_id, m.transfer_id};
  const auto batch_id = batch_of(state, m.id);
  auto node = state.incoming_files.extract(key);
  if (!node) {
    if (auto other = other_transfer(state, key))
      kIncomingFilesLog.warn_limited(
          "[clip:lifecycle] recv_stale_file_end source_path_id={} target_path_id={} transfer={} active_transfer={}",
          m.id, m.target_id, m.transfer_id, *other);
    return;
  }
  IncomingFile f = std::move(node.mapped());
  if (f.paused) {
    // Its reader asks for the rest itself: nothing to finish, nothing to retry.
    kIncomingFilesLog.info(
        "[clip:lifecycle] recv_paused_file_end source_path_id={} target_path_id={} transfer={} received={}/{}", m.id,
        m.target_id, m.transfer_id, f.received, f.size);
    return;
  }
  const bool on_disk = std::holds_alternative<PartialFile>(f.sink);
  bool ok = false;
  if (f.failed)
    kIncomingFilesLog.warn("Clipboard file transfer failed before completion for {}", f.final_path.string());
  else if (f.received != f.size)
    kIncomingFilesLog.warn("Clipboard file size mismatch for {}: expected {}, got {}", f.final_path.string(), f.size, f.received);
  else if (f.expected_checksum != 0 && f.expected_checksum != f.checksum)
    kIncomingFilesLog.warn("Clipboard file checksum mismatch for {}: expected {}, got {}", f.final_path.string(), f.expected_checksum,
              f.checksum);
  else
    ok = true;
  if (!ok) {
    discard_incoming_file(f);
  } else if (auto* partial = std::get_if<PartialFile>(&f.sink)) {
    if (auto done = partial->commit(f.final_path); !done) {
      kIncomingFilesLog.warn("Failed to finalize received clipboard file {}: {}", f.final_path.string(), done.error().text);
      partial->discard();
      ok = false;
    }
  } else {
    ok = stream_finish(*std::get<SharedStream>(f.sink));
  }

  if (ok) {
    kIncomingFilesLog.info("[clip:recv] file complete path={} received={}", f.final_path.string(), f.received);
    if (auto* owner = batch_record(state, f.batch)) owner->completed.insert_or_assign(m.id, CompletedFile{f.final_path, on_disk});
    IncomingBatch* batch = batch_record(state, batch_id);
    if (!batch) {
      if (on_disk) apply_remote_file_list(shared, {f.final_path});
      return;
    }
    if (batch_fully_streamed(state, *batch)) return;
    if (batch->active_transfer == m.transfer_id) {
      if (batch->complete()) {
        kIncomingFilesLog.info("[clip:lifecycle] recv_batch_complete batch={} transfer={} cache_files={} waiting_for_shell_stream_close",
                  *batch_id, m.transfer_id, batch->completed.size());
        forget_batch(state, *batch_id);
      }
    } else {
      kIncomingFilesLog.warn("[clip:lifecycle] recv_finish_file_stale_batch batch={} transfer={} active_transfer={}", *batch_id,
                m.transfer_id, debug_optional(batch->active_transfer));
    }
    return;
  }
  if (!batch_id) return;
  if (claim_batch_retry(state, *batch_id, m.transfer_id)) {
    const std::uint64_t retry = shared.ids->next();
    kIncomingFilesLog.warn(
        "[clip:lifecycle] recv_file_retry batch={} transfer={} retry_transfer={} source_path_id={} target_path_id={}",
        *batch_id, m.transfer_id, retry, m.id, m.target_id);
    send_files_request(shared, *batch_id, retry, m.id);
  } else {
    kIncomingFilesLog.warn("[clip:lifecycle] recv_file_failed batch={} transfer={} source_path_id={} target_path_id={} after {} retries",
              *batch_id, m.transfer_id, m.id, m.target_id, kBatchRetryLimit);
  }
}

}  // namespace pondrel::clipboard_engine
