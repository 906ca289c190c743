#pragma once
// Fetching one remote file on demand, on whatever blocking thread needs it
// (a paste's data provider, a file promise, the File Provider bridge): ask
// the peer for it under a fresh transfer id, read the engine's stream of it
// into a partial file, rename that into place, and keep the progress that
// the core shows in its status file (in the slot the file's entry names).
// On any failure the partial file goes,
// the stream is canceled and the peer is told to stop. A fetch that falls
// so far behind that the engine pauses its transfer asks for the rest from
// where its partial file got to.
//
// What a caller may rely on: fetches of one file never overlap (its
// fetch_lock is held throughout); a paste that finds the file's earlier
// copy still there gets it without asking the peer again; no more than the
// file's announced size is ever written.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "clipboard/ids.hpp"
#include "clipboard/manifest_names.hpp"
#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/clipboard_stream.hpp"
#include "clipboard_engine/partial_file.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "common/error.hpp"

namespace pondrel::clipboard_engine {

// One offered remote file, shared by every component that may need its bytes.
struct RemoteFileEntry {
  std::string name;  // as offered
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  OutboundSender outbound;
  std::shared_ptr<clipboard::IdMaker> ids;  // where its transfer ids come from: the clipboard record's
  SharedStream stream;
  // Where a fetch of the file shows its progress; none shows it nowhere.
  std::shared_ptr<clipboard::TransferProgressSlot> progress;
  std::uint64_t batch_id = 0;
  std::mutex materialized_mutex;
  std::optional<std::filesystem::path> materialized_path;  // guarded by materialized_mutex
  std::mutex fetch_lock;                                    // held for the whole of a fetch
  bool cut = false;
};

struct FetchTimeouts {
  std::chrono::steady_clock::duration idle = kFileReadIdleTimeout;  // per read from the stream
  std::chrono::steady_clock::duration clear_progress = std::chrono::seconds(3);
};

// The whole file into `destination`, its folders made as needed.
Result<void> fetch_remote_file_to_path(RemoteFileEntry& entry, const std::filesystem::path& destination,
                                       const FetchTimeouts& timeouts = {});

// A local path holding the whole file: the earlier copy while it exists,
// else a new one in the paste cache folder of the file's batch.
Result<std::filesystem::path> materialize_for_paste(RemoteFileEntry& entry, const FetchTimeouts& timeouts = {});

// How much of a file its partial file holds, and where the next progress
// line is due: a fetch whose transfer was paused goes on from here.
struct ReceivedSoFar {
  std::uint64_t bytes = 0;
  std::uint64_t next_log = kProgressStep;
};

// One transfer from the stream appended to `file` after the `so_far` bytes
// it holds (and counted there), shown in `progress` (none: nowhere) under
// `label`; `size` is the whole file's. Fails on the stream's own errors (a
// paused stream's too: stream_paused tells), a short stream, a stream
// longer than `size`, and write errors.
Result<void> receive_file_stream(StreamReader& reader, PartialFile& file, std::uint64_t transfer_id, std::uint64_t size,
                                 const std::string& label, std::uint64_t file_id,
                                 clipboard::TransferProgressSlot* progress, ReceivedSoFar& so_far,
                                 std::chrono::steady_clock::duration idle_timeout = kFileReadIdleTimeout);

// The transfer's progress in the slot; none: nothing is shown.
void update_transfer_progress(clipboard::TransferProgressSlot* progress, const std::string& label, std::uint64_t done,
                              std::uint64_t total, bool active);
// After `delay`, clears the progress if it still shows this finished transfer.
void clear_transfer_progress_later(clipboard::TransferProgressSlot* progress, std::string label,
                                   std::chrono::steady_clock::duration delay = std::chrono::seconds(3));

// <home>/Library/Caches/Pondrel/Clipboard/<batch id> (the temporary folder
// standing in for <home>/Library/Caches without a home folder).
std::filesystem::path paste_cache_folder(std::uint64_t batch_id);

// A path in `folder` where nothing exists yet: the sanitised name, else
// "stem n.ext" for n = 2 to 999, else "stem <fresh id>".
std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name,
                                              const clipboard::IdSource& fresh_id);

}  // namespace pondrel::clipboard_engine
