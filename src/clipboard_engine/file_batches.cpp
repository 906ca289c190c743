#include "clipboard_engine/file_batches.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "clipboard/content_hash.hpp"
#include "clipboard/echo.hpp"
#include "clipboard/file_names.hpp"
#include "clipboard/offer_tree.hpp"
#include "clipboard_engine/file_send.hpp"
#include "clipboard_engine/refusals.hpp"
#include "mac/clipboard/file_list.hpp"
#include "mac/clipboard/last_look.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "clipboard_engine/incoming_files.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFileBatchesLog("pondrel::clipboard");

// Only files this engine renamed into place are deleted, with what may be
// left of their partial file; a stream's "<stream>/…" name is no file.
void delete_completed_files(IncomingBatch& batch) {
  std::error_code ignored;
  for (const auto& [id, file] : batch.completed) {
    if (!file.on_disk) continue;
    std::filesystem::remove(file.path, ignored);
    std::filesystem::remove(partial_file_path(file.path), ignored);
  }
  batch.completed.clear();
}

std::optional<std::uint64_t> batch_of_file(const ClipboardEngineState& state, std::uint64_t file_id) {
  auto it = state.file_batches.find(file_id);
  if (it == state.file_batches.end()) return std::nullopt;
  return it->second;
}

// A reader is taking one of the batch's files right now: a stream with a
// reader attached, or a transfer of one of its files still going on. A
// transfer that failed, ended or fell silent keeps nothing registered.
bool batch_in_use(const ClipboardEngineState& state, const IncomingBatch& batch, Clock::Instant now) {
  for (auto id : batch.file_ids) {
    auto s = state.file_streams.find(id);
    if (s == state.file_streams.end()) continue;
    std::lock_guard lock(s->second->mutex);
    if (s->second->state.readers > 0) return true;
  }
  for (const auto& [key, file] : state.incoming_files)
    if (batch.file_id_set.contains(key.file_id) && incoming_file_alive(file, now)) return true;
  return false;
}

// A peer that keeps offering would otherwise grow the tables without end.
// The newest registration (`keep`) and batches being read always stay.
void expire_old_batches(ClipboardShared& shared, ClipboardEngineState& state, std::uint64_t keep) {
  const auto now = shared.clock->now();
  while (state.batches.size() > kMaxRegisteredBatches) {
    std::optional<std::uint64_t> oldest;
    std::uint64_t oldest_registration = 0;
    for (const auto& [id, batch] : state.batches) {
      if (id == keep || batch_in_use(state, batch, now)) continue;
      if (!oldest || batch.registration < oldest_registration) {
        oldest = id;
        oldest_registration = batch.registration;
      }
    }
    if (!oldest) return;
    kFileBatchesLog.info("[clip:lifecycle] recv_batch_expired batch={} files={}", *oldest, state.batches.at(*oldest).file_ids.size());
    reset_incoming_batch(shared, state, *oldest, std::nullopt);
    forget_batch(state, *oldest);
  }
}

// The path, when it names something inside the cache folder once every
// link and ".." is resolved.
std::optional<std::filesystem::path> inside_cache_folder(const std::filesystem::path& cache_dir,
                                                         std::string_view text) {
  if (cache_dir.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!std::filesystem::path(text).is_absolute()) return std::nullopt;
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(cache_dir, ec);
  if (ec) return std::nullopt;
  const auto path = std::filesystem::weakly_canonical(std::filesystem::path(text), ec);
  if (ec || !path.is_absolute()) return std::nullopt;
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end() && !r->empty(); ++r, ++p)
    if (p == path.end() || *p != *r) return std::nullopt;
  if (p == path.end()) return std::nullopt;  // the folder itself
  return path;
}

}  // namespace

bool batch_fully_streamed(const ClipboardEngineState& state, const IncomingBatch& batch) {
  // Asked at the end of every file: a batch of thousands fetched file by
  // file would otherwise look at every file once per file.
  if (batch.fully_streamed && batch.fully_streamed->first == state.file_streams_version)
    return batch.fully_streamed->second;
  const bool all = std::ranges::all_of(batch.file_ids, [&](auto id) { return state.file_streams.contains(id); });
  batch.fully_streamed = std::pair(state.file_streams_version, all);
  return all;
}

bool offer_matches_batch(const ClipboardEngineState& state, std::uint64_t batch_id,
                         const std::vector<wire::ClipFileEntry>& entries) {
  auto it = state.batches.find(batch_id);
  if (it == state.batches.end()) return false;
  std::size_t files = 0;
  for (const auto& e : entries) {
    if (e.kind != wire::ClipFileKind::File) continue;
    ++files;
    if (!it->second.file_id_set.contains(e.id) || !state.file_streams.contains(e.id)) return false;
  }
  return files == it->second.file_ids.size();
}

void on_files_offer(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesOffer& m) {
  const auto tree = clipboard::validate_offer_tree(m.files);
  if (!tree) {
    kFileBatchesLog.warn("[clip:offer] rejected invalid file tree batch={}", m.batch_id);
    return;
  }
  if (offer_matches_batch(state, m.batch_id, m.files)) {
    const std::uint64_t installed = shared.installs->file_batch.load();
    const auto count = mac::clipboard::pasteboard_change_count();
    if (installed == m.batch_id && count && *count == shared.installs->change_count.load()) {
      kFileBatchesLog.info(
          "[clip:lifecycle] remote file offer refreshed for current stream-backed batch={} files={}; keeping existing "
          "platform promise",
          m.batch_id, tree->file_count);
      return;
    }
    kFileBatchesLog.info("[clip:lifecycle] remote file offer batch={} has existing stream state but platform promise is {}; "
              "reinstalling",
              m.batch_id, debug_optional(installed == 0 ? std::nullopt : std::optional(installed)));
  }
  // A batch installed anew is newer clipboard content; one refreshed as it
  // stands is not.
  ++shared.content_generation;
  // What the user copied since the pasteboard was last looked at stays
  // there, and the poll offers it: the batch is not put on the pasteboard
  // (nor its volume mounted for it) and not remembered as remote content.
  // The install checks again just before it writes.
  if (mac::clipboard::moved_since_look(shared.installs->last_look)) {
    kFileBatchesLog.info("[clip:offer] remote file offer batch={} not installed: the pasteboard changed since it was "
                         "last looked at",
                         m.batch_id);
    return;
  }
  reset_incoming_batch(shared, state, m.batch_id, std::nullopt);
  // The record the new one replaces goes with its files' entries: a re-offer
  // under the same batch id with other files would otherwise leave them
  // behind, owned by no batch and never dropped.
  forget_batch(state, m.batch_id);
  kFileBatchesLog.info("[clip:lifecycle] recv_batch_registered batch={} files={} total_size={} stream_backed={}", m.batch_id,
            tree->file_count, tree->total_size, true);
  IncomingBatch batch;
  batch.file_ids.reserve(tree->file_count);
  std::vector<SharedStream> streams;
  streams.reserve(tree->file_count);
  for (const auto& e : m.files) {
    if (e.kind != wire::ClipFileKind::File) continue;
    state.file_batches.insert_or_assign(e.id, m.batch_id);
    state.file_paths.insert_or_assign(e.id, "<stream>/" + clipboard::sanitize_path_component(e.name));
    auto stream = make_stream(e.size);
    state.file_streams.insert_or_assign(e.id, stream);
    ++state.file_streams_version;
    streams.push_back(std::move(stream));
    batch.file_ids.push_back(e.id);
    batch.file_id_set.insert(e.id);
  }
  batch.registration = ++state.batches_registered;
  state.batches.insert_or_assign(m.batch_id, std::move(batch));
  expire_old_batches(shared, state, m.batch_id);

  auto outbound = clone_outbound(shared);
  if (!outbound) {
    kFileBatchesLog.warn("Cannot set delayed file clipboard: outbound channel missing");
    return;
  }
  clipboard::remember_remote_content(shared.echo, clipboard::content_hash_file_batch(m.files));
  if (shared.install_file_list) {
    if (auto installed = shared.install_file_list(shared, m.batch_id, m.files, std::move(streams), m.cut, *outbound);
        !installed)
      kFileBatchesLog.warn("Failed to set delayed clipboard file list: {}", installed.error().text);
  }
  kFileBatchesLog.info("[clip:offer] remote file promise set batch={} files={} cut={}; content waits for paste request",
            m.batch_id, m.files.size(), m.cut);
}

void on_files_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesEnd& m) {
  auto it = state.batches.find(m.batch_id);
  if (it == state.batches.end()) return;
  IncomingBatch& batch = it->second;
  if (batch.active_transfer != m.transfer_id) {
    kFileBatchesLog.warn("[clip:lifecycle] recv_stale_batch_end batch={} transfer={} active_transfer={}", m.batch_id,
              m.transfer_id, debug_optional(batch.active_transfer));
    return;
  }
  batch.end_received = true;
  if (batch.complete()) {
    kFileBatchesLog.info("[clip:lifecycle] recv_batch_complete batch={} transfer={} cache_files={} waiting_for_shell_stream_close",
              m.batch_id, m.transfer_id, batch.completed.size());
    if (!batch_fully_streamed(state, batch)) forget_batch(state, m.batch_id);
    return;
  }
  if (!claim_batch_retry(state, m.batch_id, m.transfer_id)) {
    kFileBatchesLog.warn("[clip:lifecycle] recv_batch_failed batch={} transfer={} cache_files={} after {} retries", m.batch_id,
              m.transfer_id, batch.completed.size(), kBatchRetryLimit);
    reset_incoming_batch(shared, state, m.batch_id, m.transfer_id);
    return;
  }
  const std::uint64_t retry = shared.ids->next();
  kFileBatchesLog.warn("[clip:lifecycle] recv_batch_incomplete batch={} transfer={} retry_transfer={} requesting_retry",
            m.batch_id, m.transfer_id, retry);
  send_files_request(shared, m.batch_id, retry, std::nullopt);
}

void on_files_cancel(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesCancel& m,
                     const PeerId& from) {
  // The offerer of a text or an image refusing a request of ours: no batch
  // of either side is meant.
  if (take_refusal(shared, m, from)) return;
  cancel_file_sends(shared, m.batch_id, m.transfer_id, from);
  reset_incoming_batch(shared, state, m.batch_id, m.transfer_id);
}

void on_file_list(ClipboardShared& shared, ClipboardEngineState&, const wire::ClipFileList& m) {
  ++shared.content_generation;
  std::vector<std::filesystem::path> inside;
  std::size_t refused = 0;
  for (const auto& text : m.files) {
    if (auto path = inside_cache_folder(shared.cache_dir, text)) inside.push_back(std::move(*path));
    else ++refused;
  }
  if (refused != 0)
    kFileBatchesLog.warn("[clip:recv] file list: {} path(s) outside this machine's clipboard cache folder ignored", refused);
  apply_remote_file_list(shared, inside);
}

void reset_incoming_batch(ClipboardShared& shared, ClipboardEngineState& state, std::uint64_t batch_id,
                          std::optional<std::uint64_t> transfer) {
  auto it = state.batches.find(batch_id);
  if (it == state.batches.end()) return;
  IncomingBatch& batch = it->second;
  const auto any_transfer = [](const FileKey&, const IncomingFile&) { return true; };
  if (batch_fully_streamed(state, batch)) {
    drop_incoming_files(shared, state, batch.file_id_set, any_transfer);
    if (!transfer)
      for (auto id : batch.file_ids) cancel_file_stream(*state.file_streams.at(id));
    delete_completed_files(batch);
    batch.end_received = false;
    if (!transfer || batch.active_transfer == transfer) batch.active_transfer.reset();
    kFileBatchesLog.info("[clip:lifecycle] recv_cancel_reset batch={} transfer={}", batch_id, debug_optional(transfer));
    return;
  }
  if (transfer && batch.active_transfer != transfer) {
    kFileBatchesLog.warn("[clip:lifecycle] recv_cancel_removed_stale batch={} transfer={} active_transfer={}", batch_id,
              debug_optional(transfer), debug_optional(batch.active_transfer));
    return;
  }
  drop_incoming_files(shared, state, batch.file_id_set, any_transfer);
  delete_completed_files(batch);
  for (auto id : batch.file_ids) {
    auto s = state.file_streams.find(id);
    if (s != state.file_streams.end() && batch_of_file(state, id) == batch_id) cancel_file_stream(*s->second);
  }
  forget_batch(state, batch_id);
  kFileBatchesLog.info("[clip:lifecycle] recv_cancel_cleaned batch={} transfer={}", batch_id, debug_optional(transfer));
}

void forget_batch(ClipboardEngineState& state, std::uint64_t batch_id) {
  auto it = state.batches.find(batch_id);
  if (it == state.batches.end()) return;
  for (auto id : it->second.file_ids) {
    // A newer batch may have taken the file over; its entries stay.
    auto owner = state.file_batches.find(id);
    if (owner == state.file_batches.end() || owner->second != batch_id) continue;
    state.file_batches.erase(owner);
    state.file_paths.erase(id);
    if (state.file_streams.erase(id) > 0) ++state.file_streams_version;
  }
  state.batches.erase(it);
}

bool claim_batch_retry(ClipboardEngineState& state, std::uint64_t batch_id, std::uint64_t transfer_id) {
  auto it = state.batches.find(batch_id);
  if (it == state.batches.end()) return false;
  IncomingBatch& batch = it->second;
  if (batch.active_transfer != transfer_id) {
    kFileBatchesLog.warn("[clip:lifecycle] retry_stale_batch batch={} transfer={} active_transfer={}", batch_id, transfer_id,
              debug_optional(batch.active_transfer));
    return false;
  }
  if (batch.retries >= kBatchRetryLimit) return false;
  ++batch.retries;
  batch.end_received = false;
  return true;
}

void send_files_request(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id,
                        std::optional<std::uint64_t> file_id) {
  auto sender = clone_outbound(shared);
  if (!sender) {
    kFileBatchesLog.warn("Cannot request clipboard files: outbound channel missing");
    return;
  }
  if (sender->send_blocking(wire::ClipFilesRequest{batch_id, transfer_id, file_id, 0}).ok())
    kFileBatchesLog.info("[clip:lifecycle] request_retry_queued batch={} transfer={} file={}", batch_id, transfer_id,
              debug_optional(file_id));
  else
    kFileBatchesLog.warn("[clip:lifecycle] request_retry_send_failed batch={} transfer={} file={}", batch_id, transfer_id,
              debug_optional(file_id));
}

void switch_active_transfer(ClipboardShared& shared, ClipboardEngineState& state, IncomingBatch& batch,
                            std::uint64_t batch_id, std::uint64_t transfer_id) {
  if (batch.active_transfer == transfer_id) return;
  const auto previous = batch.active_transfer;
  drop_incoming_files(shared, state, batch.file_id_set, [&](const FileKey& key, const IncomingFile&) {
    if (key.transfer_id == transfer_id) return false;
    kFileBatchesLog.warn("[clip:lifecycle] recv_replace_active_file batch={} transfer={} previous_transfer={} file={}", batch_id,
              transfer_id, key.transfer_id, key.file_id);
    return true;
  });
  batch.completed.clear();
  batch.end_received = false;
  if (!previous) batch.retries = 0;
  batch.active_transfer = transfer_id;
  kFileBatchesLog.info("[clip:lifecycle] recv_transfer_begin batch={} transfer={} previous_transfer={}", batch_id, transfer_id,
            debug_optional(previous));
}

void apply_remote_file_list(ClipboardShared& shared, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> present;
  std::error_code ec;
  for (const auto& p : paths)
    if (std::filesystem::exists(p, ec)) present.push_back(p);
  if (present.empty()) return;
  auto board = platform::general_pasteboard();
  if (!board) return;
  auto done = mac::clipboard::write_peer_content(
      *board, shared.installs->last_look, "file list",
      [&] {
        clipboard::remember_remote_content(shared.echo, clipboard::file_list_signature(present, false));
        return true;
      },
      [&]() -> Result<std::int64_t> {
        // The script says nothing of the count: the one read right after it
        // is taken as its own.
        if (auto written = mac::clipboard::set_clipboard_file_list_script(present, shared.run_tool); !written)
          return unexpected(written.error());
        return board->change_count();
      });
  if (!done) {
    kFileBatchesLog.warn("Failed to set clipboard file list: {}", done.error().text);
    return;
  }
  if (done->outcome == mac::clipboard::PeerWrite::Written)
    kFileBatchesLog.info("Clipboard file list set to {} received file(s)", present.size());
}

}  // namespace pondrel::clipboard_engine
