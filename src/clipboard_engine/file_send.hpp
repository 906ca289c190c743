#pragma once
// Serving a peer's request for files this machine offered: the request is
// checked against the batch, registered so that a cancel, a newer request of
// the same peer for the whole batch or the end of that peer's link can stop
// it, and handed to the file send pool (file_send_pool.hpp), whose threads
// carry it out in turns: each file as a start, numbered chunks of 16 KiB
// and an end. A file that is no longer what the user copied is not sent.
// Each file sent whole (or each piece of a ranged read) is noted under the
// requesting peer's device id, so that only a peer that got the whole batch
// can have the sources of a cut deleted.
//
// Whole-batch requests carry each file's checksum (the file is read twice)
// and close with ClipFilesEnd; requests for one file or a range stream it
// once with checksum 0 and no batch end. A request the pool has no room for
// is refused: nothing is sent, and the requester's read times out.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/active_sends.hpp"
#include "clipboard_engine/local_file_offer.hpp"
#include "clipboard_engine/peer_id.hpp"
#include "clipboard_engine/shared.hpp"
#include "clipboard_engine/source_file.hpp"
#include "common/cancel_signal.hpp"
#include "common/fnv.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::size_t kFileChunkSize = 16384;
// Chunks read from the file in one go: 256 KiB, within a turn's bytes.
inline constexpr std::size_t kFileReadAheadChunks = 16;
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
  PeerId from;  // who asked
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

// Everything a send holds from its request to its end.
struct FileSendContext {
  ChecksumMode mode = ChecksumMode::Streaming;
  std::optional<RequestedRange> range;
  // The batch's sources, shared with its offer and never changed; the send
  // covers [first, last) of them, in the map's order.
  std::shared_ptr<const FileSources> sources;
  FileSources::const_iterator first{};
  FileSources::const_iterator last{};
  CancelSignal cancel;
  OutboundSender outbound;
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint64_t target_id = 0;
  FileSendKey key;  // its peer is the requester
  std::shared_ptr<ActiveFileSends> active;
  std::shared_ptr<LocalFileOffers> offers;
};

// One send, carried out in turns on the pool's threads. Between two turns
// it holds no open file: the next turn opens the source again, checks it is
// still what was copied, and goes on where the last one stopped.
class FileSend {
 public:
  explicit FileSend(FileSendContext ctx);
  FileSend(FileSend&&) noexcept = default;
  FileSend& operator=(FileSend&&) noexcept = default;

  // Goes on until about `budget` bytes were read for it (every file counts
  // at least one chunk) or the send is over; true once it is over, its end
  // steps done. `scratch` is a buffer of at least one chunk.
  bool turn(std::uint64_t budget, std::vector<std::uint8_t>& scratch);
  // Lets go of the open file until the next turn.
  void pause() { file_.reset(); }
  // Ends it without another message, as a cancelled send ends.
  void abandon();

  const PeerId& peer() const { return ctx_.key.peer; }
  const CancelSignal& cancel() const { return ctx_.cancel; }

 private:
  enum class Phase { NextFile, Checksum, Start, Data };
  // The after-loop steps: the batch's end or the cancel line, the key out of
  // the running sends, a move report that waited settled. Always true.
  bool finish();
  bool next_file();
  bool reopen();
  void file_error(const Error& error);
  void end_file();

  FileSendContext ctx_;
  FileSources::const_iterator next_;
  const FileSource* source_ = nullptr;  // the file in hand
  std::optional<SourceFile> file_;
  Phase phase_ = Phase::NextFile;
  SendSpan span_;
  std::uint64_t checksum_ = kFnv64Offset;
  std::uint64_t summed_ = 0;  // of span_, by the checksum pass
  std::uint64_t sent_ = 0;
  std::uint64_t next_mark_ = 0;
  std::uint32_t seq_ = 0;
};

// On the clipboard worker: registers the send and queues it in the pool.
void serve_file_request(ClipboardShared& shared, const FileRequest& request);

// The sender half of ClipFilesCancel from `peer`: stops this machine's sends
// of the batch under that transfer to that peer.
void cancel_file_sends(ClipboardShared& shared, std::uint64_t batch_id, std::uint64_t transfer_id, const PeerId& peer);

// The peer's link ended: every send to it ends, the waiting ones at once.
// How many ended.
std::size_t end_peer_file_sends(ClipboardShared& shared, const PeerId& peer);

// Whether any send of the batch is registered.
bool batch_sends_running(ActiveFileSends& active, std::uint64_t batch_id);

}  // namespace pondrel::clipboard_engine
