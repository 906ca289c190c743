#pragma once
// Serving a peer's request for files this machine offered: the request is
// checked against the batch, registered so a cancel or a newer request of
// the whole batch can stop it, and carried out on a thread of its own (an
// idle sender thread, or a new one), which streams each file as a start, numbered chunks of 16 KiB read
// through one reused buffer, and an end. A file that is no longer what the
// user copied is not sent. Each file sent whole (or each piece of a ranged
// read) is noted under the requesting peer's device id, so that only a peer
// that got the whole batch can have the sources of a cut deleted.
//
// Whole-batch requests carry each file's checksum (the file is read twice)
// and close with ClipFilesEnd; requests for one file or a range stream it
// once with checksum 0 and no batch end.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/active_sends.hpp"
#include "clipboard_engine/local_file_offer.hpp"
#include "clipboard_engine/shared.hpp"
#include "common/cancel_signal.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::size_t kFileChunkSize = 16384;
inline constexpr std::uint64_t kFileProgressStep = 8ull * 1024 * 1024;

using LocalFileOffers = Locked<std::map<std::uint64_t, LocalFileOffer>>;
using ActiveFileSends = Locked<std::map<FileSendKey, CancelSignal>>;

// A byte range as the peer asked for it, unchecked.
struct RequestedRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct FileRequest {
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::optional<std::uint64_t> file_id;  // absent: the whole batch
  std::uint64_t target_id = 0;
  std::optional<RequestedRange> range;
  std::optional<std::string> peer;  // the requester's device id, when its link named one
};

// What of a file of `size` bytes a send covers: the range clamped to the
// file, so offset <= size and offset + length <= size always hold (a range
// past the end is an empty piece at the end). No range: the whole file.
struct SendSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const SendSpan&) const = default;
};
SendSpan resolve_send_span(std::uint64_t size, const std::optional<RequestedRange>& range);

enum class ChecksumMode { Verified, Streaming };

// Everything the sender thread owns.
struct FileSendContext {
  ChecksumMode mode = ChecksumMode::Streaming;
  std::optional<RequestedRange> range;
  std::vector<FileSource> sources;
  CancelSignal cancel;
  OutboundSender outbound;
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint64_t target_id = 0;
  FileSendKey key;
  std::optional<std::string> peer;
  std::shared_ptr<ActiveFileSends> active;
  std::shared_ptr<LocalFileOffers> offers;
};

// On the clipboard worker: registers the send and starts its thread.
void serve_file_request(ClipboardShared& shared, const FileRequest& request);

// The body of the sender thread.
void run_file_send(FileSendContext ctx);

// The sender half of ClipFilesCancel: stops this machine's sends of the
// batch under that transfer.
void cancel_file_sends(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id);

// Whether any send of the batch is registered.
bool batch_sends_running(ActiveFileSends& active, std::uint64_t batch_id);

}  // namespace pondrel::clipboard_engine
