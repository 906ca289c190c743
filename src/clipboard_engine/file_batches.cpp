#include "clipboard_engine/file_batches.hpp"

#include <system_error>
#include <utility>

#include "clipboard/file_names.hpp"
#include "clipboard/offer_tree.hpp"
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

}  // namespace

bool batch_fully_streamed(const ClipboardEngineState& state, const IncomingBatch& batch) {
  for (auto id : batch.file_ids)
    if (!state.file_streams.contains(id)) return false;
  return true;
}

void on_files_offer(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipFilesOffer& m) {
  const auto tree = clipboard::validate_offer_tree(m.files);
  if (!tree) {
    kFileBatchesLog.warn("[clip:offer] rejected invalid file tree batch={}", m.batch_id);
    return;
  }
  reset_incoming_batch(state, m.batch_id, std::nullopt);
  kFileBatchesLog.info("[clip:lifecycle] recv_batch_registered batch={} files={} total_size={} stream_backed={}", m.batch_id,
            tree->file_count, tree->total_size, true);
  IncomingBatch batch;
  batch.file_ids.reserve(tree->file_count);
  for (const auto& e : m.files) {
    if (e.kind != wire::ClipFileKind::File) continue;
    state.file_batches.insert_or_assign(e.id, m.batch_id);
    state.file_paths.insert_or_assign(e.id, "<stream>/" + clipboard::sanitize_path_component(e.name));
    state.file_streams.insert_or_assign(e.id, make_stream(e.size));
    batch.file_ids.push_back(e.id);
    batch.file_id_set.insert(e.id);
  }
  state.batches.insert_or_assign(m.batch_id, std::move(batch));
  if (!shared.install_file_list || m.files.empty()) return;
  auto outbound = clone_outbound(shared);
  if (!outbound) return;
  if (auto installed = shared.install_file_list(m.batch_id, m.files, m.cut, *outbound); !installed)
    kFileBatchesLog.warn("Failed to set delayed clipboard file list: {}", installed.error().text);
}

void reset_incoming_batch(ClipboardEngineState& state, std::uint64_t batch_id, std::optional<std::uint64_t> transfer) {
  auto it = state.batches.find(batch_id);
  if (it == state.batches.end()) return;
  IncomingBatch& batch = it->second;
  const auto any_transfer = [](const FileKey&, const IncomingFile&) { return true; };
  if (batch_fully_streamed(state, batch)) {
    drop_incoming_files(state, batch.file_id_set, any_transfer);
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
  drop_incoming_files(state, batch.file_id_set, any_transfer);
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
    state.file_streams.erase(id);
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

void switch_active_transfer(ClipboardEngineState& state, IncomingBatch& batch, std::uint64_t batch_id,
                            std::uint64_t transfer_id) {
  if (batch.active_transfer == transfer_id) return;
  const auto previous = batch.active_transfer;
  drop_incoming_files(state, batch.file_id_set, [&](const FileKey& key, const IncomingFile&) {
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

void apply_remote_file_list(ClipboardShared&, const std::vector<std::filesystem::path>& paths) {
  std::size_t present = 0;
  std::error_code ec;
  for (const auto& p : paths)
    if (std::filesystem::exists(p, ec)) ++present;
  if (present == 0) return;
  kFileBatchesLog.info("[clip:recv] {} received file(s) not put on the pasteboard: file lists are not installed yet", present);
}

}  // namespace pondrel::clipboard_engine
