#include "clipboard_engine/file_broker.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "clipboard/file_names.hpp"
#include "clipboard_engine/partial_file.hpp"
#include "common/log.hpp"
#include "common/printable.hpp"
#include "common/paths.hpp"

namespace pondrel::clipboard_engine {

namespace fs = std::filesystem;

namespace {

const log::Logger kFileBrokerLog("pondrel::clipboard");

// One take from the stream, one write to the file: a quarter MiB a time
// keeps the wakes and the writes of a large file few.
constexpr std::size_t kReadBuffer = 256 * 1024;
constexpr int kMaxDestinationNumber = 999;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The engine let go of the rest of the transfer, its reader (this fetch)
// having fallen a whole queue behind: asks for the rest from where the file
// got to, under a new transfer id. No failure: each resume follows a full
// queue's worth written.
Result<std::uint64_t> ask_for_the_rest(RemoteFileEntry& entry, std::uint64_t old_transfer, std::uint64_t offset) {
  (void)entry.outbound.send_blocking(wire::ClipFilesCancel{entry.batch_id, old_transfer});
  reset_file_stream(*entry.stream);
  const std::uint64_t transfer = entry.ids->next();
  if (!entry.outbound
           .send_blocking(wire::ClipFilesRequestRange{entry.batch_id, transfer, entry.file_id, 0, offset,
                                                      entry.size - offset})
           .ok())
    return fail(ErrorKind::ConnectionReset, "file range request channel closed");
  kFileBrokerLog.info(
      "[clip:file] paste read_resume batch={} old_transfer={} transfer={} file={} offset={} remaining={}",
      entry.batch_id, old_transfer, transfer, entry.file_id, offset, entry.size - offset);
  return transfer;
}

// Steps shared by both fetches: ask for the file and read it into its
// partial file beside `destination`; gives the transfer id. The partial
// file is left for the caller to rename; on failure it is gone, the stream
// canceled and the peer told to stop.
Result<std::uint64_t> fetch_into_partial(RemoteFileEntry& entry, const fs::path& destination,
                                         std::string_view request_line, const FetchTimeouts& timeouts) {
  const fs::path partial = partial_file_path(destination);
  if (destination.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(ErrorKind::Other, ec.message());
  }
  remove_quietly(partial);
  reset_file_stream(*entry.stream);
  // Attached before the request goes out: the engine may push at once.
  StreamReader reader(entry.stream);
  std::uint64_t transfer = entry.ids->next();
  if (!entry.outbound.send_blocking(wire::ClipFilesRequest{entry.batch_id, transfer, entry.file_id, 0}).ok())
    return fail(ErrorKind::ConnectionReset, "file request channel closed");
  kFileBrokerLog.info("[clip:file] {} batch={} transfer={} file={} name=\"{}\" size={} cut={}", request_line, entry.batch_id,
            transfer, entry.file_id, printable(entry.name), entry.size, entry.cut);
  auto file = PartialFile::create(partial);
  Result<void> received = file ? Result<void>{} : unexpected(file.error());
  ReceivedSoFar so_far;
  while (file) {
    received = receive_file_stream(reader, *file, transfer, entry.size, entry.name, entry.file_id,
                                   entry.progress.get(), so_far, timeouts.idle);
    if (received || !stream_paused(*entry.stream)) break;
    auto again = ask_for_the_rest(entry, transfer, so_far.bytes);
    if (!again) {
      received = unexpected(again.error());
      break;
    }
    transfer = *again;
  }
  if (received) return transfer;
  update_transfer_progress(entry.progress.get(), entry.name, 0, entry.size, false);
  clear_transfer_progress_later(entry.progress.get(), entry.name, timeouts.clear_progress);
  if (file) file->discard();
  remove_quietly(partial);
  cancel_file_stream(*entry.stream);
  (void)entry.outbound.send_blocking(wire::ClipFilesCancel{entry.batch_id, transfer});
  return unexpected(received.error());
}

Result<void> rename_into_place(const fs::path& partial, const fs::path& destination) {
  remove_quietly(destination);
  std::error_code ec;
  fs::rename(partial, destination, ec);
  if (ec) return fail(ErrorKind::Other, ec.message());
  return {};
}

}  // namespace

void update_transfer_progress(clipboard::TransferProgressSlot* progress, const std::string& label, std::uint64_t done,
                              std::uint64_t total, bool active) {
  if (progress != nullptr) progress->set({label, done, total, active});
}

void clear_transfer_progress_later(clipboard::TransferProgressSlot* progress, std::string label,
                                   std::chrono::steady_clock::duration delay) {
  if (progress != nullptr) progress->clear_later(std::move(label), delay);
}

Result<void> receive_file_stream(StreamReader& reader, PartialFile& file, std::uint64_t transfer_id, std::uint64_t size,
                                 const std::string& label, std::uint64_t file_id,
                                 clipboard::TransferProgressSlot* progress, ReceivedSoFar& so_far,
                                 std::chrono::steady_clock::duration idle_timeout) {
  // The stream's own chunks, written as they are: no copy into a buffer.
  std::vector<std::vector<std::uint8_t>> chunks;
  update_transfer_progress(progress, label, so_far.bytes, size, true);
  kFileBrokerLog.info("[clip:file] macOS paste read_begin transfer={} file={} expected={}", transfer_id, file_id, size);
  std::uint64_t& received = so_far.bytes;
  for (;;) {
    chunks.clear();
    auto n = reader.take(chunks, kReadBuffer, idle_timeout);
    if (!n) return unexpected(n.error());
    if (*n == 0) {
      if (received != size)
        return fail(ErrorKind::UnexpectedEof, fmt::format("file stream ended at {}/{} bytes", received, size));
      kFileBrokerLog.info("[clip:file] macOS paste read_end transfer={} file={} received={}", transfer_id, file_id, received);
      update_transfer_progress(progress, label, size, size, false);
      return {};
    }
    // The stream holds what the peer's start announced; the file may be
    // no larger than its offer said.
    if (*n > size - received)
      return fail(ErrorKind::InvalidData, fmt::format("file stream exceeded {} bytes", size));
    if (auto written = file.write_all(chunks); !written) return written;
    received = saturating_sum(received, *n);
    update_transfer_progress(progress, label, received, size, true);
    if (received >= so_far.next_log || received == size) {
      kFileBrokerLog.info("[clip:file] macOS paste read_progress transfer={} file={} received={}/{}", transfer_id, file_id,
                received, size);
      so_far.next_log = std::max(so_far.next_log, progress_mark_after(received));
    }
  }
}

Result<void> fetch_remote_file_to_path(RemoteFileEntry& entry, const fs::path& destination,
                                       const FetchTimeouts& timeouts) {
  std::lock_guard fetch(entry.fetch_lock);
  if (auto got = fetch_into_partial(entry, destination, "NSFilePromiseProvider paste request sent", timeouts); !got)
    return unexpected(got.error());
  if (auto moved = rename_into_place(partial_file_path(destination), destination); !moved) return moved;
  update_transfer_progress(entry.progress.get(), entry.name, entry.size, entry.size, false);
  clear_transfer_progress_later(entry.progress.get(), entry.name, timeouts.clear_progress);
  return {};
}

Result<fs::path> materialize_for_paste(RemoteFileEntry& entry, const FetchTimeouts& timeouts) {
  std::lock_guard fetch(entry.fetch_lock);
  {
    std::lock_guard lock(entry.materialized_mutex);
    std::error_code ec;
    if (entry.materialized_path && fs::exists(*entry.materialized_path, ec)) {
      kFileBrokerLog.info("[clip:file] macOS paste using cached file batch={} file={} path={}", entry.batch_id, entry.file_id,
                entry.materialized_path->string());
      return *entry.materialized_path;
    }
  }
  // A folder per file: two files of one batch whose names sanitise to one
  // name keep their own copies.
  const fs::path destination = paste_cache_folder(entry.batch_id) / std::to_string(entry.file_id) /
                               clipboard::sanitize_file_name(entry.name);
  const auto transfer = fetch_into_partial(entry, destination, "macOS paste request sent", timeouts);
  if (!transfer) return unexpected(transfer.error());
  if (auto moved = rename_into_place(partial_file_path(destination), destination); !moved)
    return unexpected(moved.error());
  {
    std::lock_guard lock(entry.materialized_mutex);
    entry.materialized_path = destination;
  }
  kFileBrokerLog.info("[clip:file] macOS paste materialized batch={} transfer={} file={} path={}", entry.batch_id,
                      *transfer, entry.file_id, destination.string());
  clear_transfer_progress_later(entry.progress.get(), entry.name, timeouts.clear_progress);
  return destination;
}

fs::path paste_cache_folder(std::uint64_t batch_id) {
  const auto caches = paths::cache_dir();
  const fs::path base = caches ? *caches : paths::temp_dir() / "Pondrel";
  return base / "Clipboard" / std::to_string(batch_id);
}

fs::path unique_destination_path(const fs::path& folder, std::string_view name, const clipboard::IdSource& fresh_id) {
  const std::string safe = clipboard::sanitize_file_name(name);
  const auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  if (auto first = folder / safe; !taken(first)) return first;
  const auto ext = clipboard::path_extension(safe);
  std::string stem = ext ? safe.substr(0, safe.size() - ext->size() - 1) : safe;
  if (stem.empty()) stem = "clipboard-file";
  for (int n = 2; n <= kMaxDestinationNumber; ++n) {
    auto candidate = folder / (ext ? fmt::format("{} {}.{}", stem, n, *ext) : fmt::format("{} {}", stem, n));
    if (!taken(candidate)) return candidate;
  }
  return folder / fmt::format("{} {}", stem, fresh_id());
}

}  // namespace pondrel::clipboard_engine
