#pragma once
// A GET on the volume: the paste gate, then the file's bytes asked of the
// offering peer and streamed straight into the response through a
// ClipboardStream, with no copy on disk.
//
// What a caller may rely on:
// - No request reaches the peer before the local user has shown an intent
//   to paste (or pasted this file, or another file registered in the same
//   batch, within the last ten minutes); without one the reader gets
//   "423 Locked" after the gate's wait.
// - Every way out that asked the peer for bytes and did not get them all
//   unregisters the stream and tells the peer to stop.
// - A whole-file read whose source breaks off is asked again for the rest
//   (three times at most); bytes the reader already has are never resent.
// - A reader slower than the peer never holds the clipboard worker: when it
//   falls a stream's queue behind, the engine pauses its transfer, and the
//   GET asks for the rest (of the file or of its range) once it has sent
//   what was queued. Those asks are not retries, and each follows a full
//   queue delivered. What one slow reader keeps: one stream's queue (16 MiB
//   and a chunk), one 64 KiB buffer and its connection's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "webdav/byte_range.hpp"
#include "webdav/file_table.hpp"
#include "webdav/socket.hpp"

namespace pondrel::webdav {

inline constexpr std::uint64_t kFileAuthorizationMillis = 600'000;
inline constexpr int kSourceRetries = 3;

struct GetOptions {
  const Clock* clock = &system_clock();
  // Unix ms until which a paste is expected; 0 when none was seen. Unset:
  // none is ever seen (the volume sets it from the core's paste intent).
  std::function<std::uint64_t()> paste_intent_until_ms;
  std::chrono::milliseconds gate_wait{5000};
  std::chrono::milliseconds gate_step{25};
  std::chrono::steady_clock::duration read_idle = std::chrono::seconds(60);
  std::chrono::steady_clock::duration clear_progress = std::chrono::seconds(3);
};

Result<void> serve_get(Socket& socket, FileTable& table, const std::string& key,
                       const std::optional<ByteRange>& range, const GetOptions& options);

}  // namespace pondrel::webdav
