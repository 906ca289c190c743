#pragma once
// What the engine keeps while it receives images and files: one record per
// image received without a waiting paste, one record per file being
// received (from its start message to its end), one per remote batch
// registered at its offer, and the table where a reader that asked for one
// file under a target id of its own leaves its stream for the engine to
// pick up. The engine's records live in ClipboardEngineState and are
// touched only by the worker under the state lock; the receivers table is
// held by the clipboard's record (and by every WebDAV file entry, whose
// reads register there) and has its own mutex, taken after the state lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard_engine/clipboard_stream.hpp"
#include "clipboard_engine/partial_file.hpp"
#include "clipboard_engine/peer_id.hpp"
#include "common/clock.hpp"

namespace pondrel::clipboard_engine {

// One transfer of one file to one reader.
struct FileKey {
  std::uint64_t file_id = 0;
  std::uint64_t target_id = 0;
  std::uint64_t transfer_id = 0;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(k.file_id);
    h = h * 31 + std::hash<std::uint64_t>{}(k.target_id);
    return h * 31 + std::hash<std::uint64_t>{}(k.transfer_id);
  }
};

// Empty (a null stream) only while a start is being taken in.
using FileSink = std::variant<SharedStream, PartialFile>;

struct IncomingFile {
  std::optional<std::uint64_t> batch;  // the file's batch when its start arrived
  std::filesystem::path final_path;    // for a stream, only a name for the logs
  FileSink sink;
  std::uint64_t transfer_id = 0;
  std::uint64_t size = 0;               // as announced by the start
  std::uint64_t expected_checksum = 0;  // 0: none given
  std::uint64_t received = 0;
  std::uint64_t checksum = kFnv64Offset;
  std::uint64_t next_progress_mark = kProgressStep;
  std::uint32_t expected_seq = 0;
  bool failed = false;
  // Its reader fell a stream's queue behind: the rest of this transfer is
  // let go of, and the stream is the reader's, who asks for the rest anew.
  bool paused = false;
  PeerId from;  // who sent its start; its link's end drops it
  // What its chunks are charged to while no reader holds its stream.
  std::shared_ptr<UnreadAccount> unread;
  // Its start or its last chunk: a transfer silent for a reader's idle
  // time-out is dead, and no longer keeps its batch registered.
  Clock::Instant last_activity{};
};

// How long a transfer may fall silent before it counts as dead: as long as
// a reader waits for a silent peer.
inline constexpr std::chrono::seconds kIncomingFileIdle = kFileReadIdleTimeout;

// A file received under a batch's active transfer. on_disk: the engine
// wrote it there itself; only such a file is ever deleted again.
struct CompletedFile {
  std::filesystem::path path;
  bool on_disk = false;
};

struct IncomingBatch {
  std::optional<std::uint64_t> active_transfer;
  std::vector<std::uint64_t> file_ids;  // File entries in offer order
  std::unordered_set<std::uint64_t> file_id_set;
  std::unordered_map<std::uint64_t, CompletedFile> completed;
  bool end_received = false;
  std::uint8_t retries = 0;
  // When it was registered, counted per engine: the oldest goes first once
  // too many are kept.
  std::uint64_t registration = 0;
  // Where each of its files without a stream is written in the cache
  // folder, chosen once per file so two files never share a path.
  std::unordered_map<std::uint64_t, std::filesystem::path> cache_paths;

  bool complete() const { return end_received && completed.size() >= file_ids.size(); }
  // The last answer of batch_fully_streamed, with the file_streams version
  // it was worked out for.
  mutable std::optional<std::pair<std::uint64_t, bool>> fully_streamed;
};

// An image that arrives with no paste waiting for it, answering a request
// of this machine: its chunks are kept until the end, then checked and
// written to the pasteboard. Never more than the announced size, which is
// at most the image cap.
struct IncomingImage {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> chunks;  // (seq, data)
  std::uint64_t offer_id = 0;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  std::uint64_t received = 0;
  std::uint64_t next_progress_mark = kProgressStep;
  bool encoded = true;  // false: raw RGBA pixels
  std::uint8_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The answer to a paste that had stopped waiting for it.
  bool late = false;
  // The start or the last chunk: a transfer silent for a paste's read
  // time-out is let go.
  std::chrono::steady_clock::time_point last_activity{};
};

// Readers that asked for one file under their own target id, by the key
// their request named. A reader registers before it sends the request; the
// engine takes the entry out at the file's start message.
struct ExactStreamReceivers {
  std::mutex mutex;
  std::unordered_map<FileKey, SharedStream, FileKeyHash> map;  // guarded by mutex
};

void register_exact_stream_receiver(ExactStreamReceivers& receivers, const FileKey& key, SharedStream stream);
// The stream registered under the key, taken out; null when there is none.
SharedStream take_exact_stream_receiver(ExactStreamReceivers& receivers, const FileKey& key);

}  // namespace pondrel::clipboard_engine
