#pragma once
// The one record that clipboard synchronisation shares between its threads.
// The core makes it once, before any of them starts, and hands the same
// pointer to the poll thread, the clipboard worker (and through it the
// engine), the sender threads and the screenshot service; none
// of them keeps a table of its own beside it. What other parts of the core
// reach (the WebDAV volume, the input side, the status step) are records
// of their own that this one holds by shared pointer and the core hands
// out: each test starts from a fresh record, and every reach into it is a
// visible parameter.
//
// Who uses what:
//   poll thread      backend, echo, outbound (a clone), local_text_offers,
//                    local_image_offers, local_file_offers
//   engine (worker)  everything; requests go out on a clone of outbound
//   text senders     text_sends, and the shared text they were handed
//   file senders     local_file_offers, active_file_sends (the sends in the
//                    pool hold these two by shared pointer)
//   image senders    active_image_sends, capture_image, and the offer's copy
//                    they were handed
//   screenshots      outbound (a clone), local_image_offers
//   image providers  outbound (the slot, cloned per request), image_requests,
//                    image_streams, abandoned_image_requests: a paste's
//                    provider outlives the handler that installed it, so it
//                    holds these by shared pointer
//   file providers   paste_intent, promise_writes, transfer_progress
//                    (through each file)
//   WebDAV volume    exact_receivers and transfer_progress (through each of
//                    its file entries), installs, paste_intent
//   input side       paste_intent (noted by the tap and the injection)
//   status step      transfer_progress
//
// Locks. Every table sits behind its own mutex and is held only for one
// lookup, insert or removal. Order: the engine state lock (worker only)
// first, then at most one mutex of this record. The one pair ever held
// together is backend, then local_text_offers, by the poll thread while it
// offers a large text. The records held by pointer keep their own locks
// (or atomics) and are never locked together with one of this record.
// cache_dir, ids, capture_image, run_tool, install_file_list,
// image_read_timeout, reachable and clock are set before the threads start
// and never change.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <unordered_map>
#include <vector>

#include "clipboard/echo.hpp"
#include "clipboard/ids.hpp"
#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/active_sends.hpp"
#include "clipboard_engine/file_promises.hpp"
#include "clipboard_engine/file_provider_offers.hpp"
#include "clipboard_engine/image_capture.hpp"
#include "clipboard_engine/local_file_offer.hpp"
#include "clipboard_engine/local_image_offer.hpp"
#include "clipboard_engine/pasteboard_installs.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/receive_state.hpp"
#include "clipboard_engine/text_tables.hpp"
#include "clipboard_engine/unread_bytes.hpp"
#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/random.hpp"
#include "input/paste_intent.hpp"
#include "mac/clipboard/backend.hpp"
#include "platform/tools.hpp"

namespace pondrel::clipboard_engine {

// The outbound channel holds this many messages; senders wait beyond it.
inline constexpr std::size_t kClipboardOutboundCapacity = 256;

template <class Map>
struct Locked {
  std::mutex mutex;
  Map map;  // guarded by mutex
};

// Where the outbound sender is kept. Holders of the slot (rather than of a
// sender) do not keep the channel open once the core lets go of it.
struct OutboundSlot {
  std::mutex mutex;
  std::optional<OutboundSender> sender;  // guarded by mutex
};

// A paste's request for one format of a remote image offer, by transfer id.
struct ImageRequest {
  std::uint64_t offer_id = 0;
  clipboard::ImageFormat format = 0;
  std::uint8_t retry = 0;
  PeerId peer;  // whose offer it asks for: only that peer may refuse it
};
using ImageRequests = Locked<std::unordered_map<std::uint64_t, ImageRequest>>;
// The stream a waiting paste reads, by transfer id.
using ImageStreams = Locked<std::unordered_map<std::uint64_t, SharedStream>>;

// The requests whose paste stopped waiting, newest last. The peer may still
// answer one; that answer goes on the pasteboard only while the offer it
// was asked for is still the image there. The newest few are remembered.
inline constexpr std::size_t kAbandonedImageRequestLimit = 16;
class AbandonedImageRequests {
 public:
  void add(std::uint64_t transfer_id, ImageRequest request);
  // The request given up under that transfer id, taken out.
  std::optional<ImageRequest> take(std::uint64_t transfer_id);

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, ImageRequest>> requests_;  // guarded by mutex_, oldest first
};

// Requests of this machine's that the outbound router found no way for, in
// the order it found them, until the worker takes them (gone_sources.hpp).
// This machine makes a request per offer, paste or read, so they are few;
// beyond the limit the oldest goes, and its reader waits for its time-out.
inline constexpr std::size_t kUndeliveredRequestLimit = 256;
class UndeliveredRequests {
 public:
  void add(wire::Message request);
  std::deque<wire::Message> take_all();

 private:
  std::mutex mutex_;
  std::deque<wire::Message> requests_;  // guarded by mutex_
};

struct ClipboardShared;
class FileSendPool;
// The core's one pool of file senders (file_send_pool.hpp), its bounds the
// defaults.
std::shared_ptr<FileSendPool> make_file_send_pool();

// Puts a checked remote batch on the pasteboard so a paste fetches its
// files. The streams are the batch's, one per File entry in entry order.
using InstallFileList =
    std::function<Result<void>(ClipboardShared& shared, std::uint64_t batch_id,
                               const std::vector<wire::ClipFileEntry>& entries, std::vector<SharedStream> streams,
                               bool cut, const OutboundSender& outbound)>;

struct ClipboardShared {
  std::filesystem::path cache_dir;
  // Where every offer, batch and transfer id of this process comes from
  // (the volume and each remote file hold it too). Set before the threads
  // start, like cache_dir.
  std::shared_ptr<clipboard::IdMaker> ids = std::make_shared<clipboard::IdMaker>(os_random());
  // The general pasteboard; empty while it cannot be opened.
  std::shared_ptr<mac::clipboard::BackendSlot> backend = std::make_shared<mac::clipboard::BackendSlot>();
  clipboard::RemoteEcho echo;
  // Counts what came onto this machine's clipboard, or was announced for
  // it, in the order it came: a peer's text, text offer, image or files,
  // and the user's own copies. A large text is fetched at once and written
  // when its last chunk is in, by which time something newer may have come
  // (a peer's short text overtakes the chunks on its link): it is written
  // only while its offer is still the newest. The user's copies count here
  // once the poll has looked at them; before that, the pasteboard's change
  // count keeps them (installs->last_look).
  std::atomic<std::uint64_t> content_generation{0};

  // Empty until the core has made the outbound channel.
  std::shared_ptr<OutboundSlot> outbound = std::make_shared<OutboundSlot>();

  // Ordered, so the oldest (smallest) offer id is the first to go.
  Locked<std::map<std::uint64_t, SharedText>> local_text_offers;
  Locked<std::unordered_map<std::uint64_t, TextRequest>> text_requests;
  EndedTextRequests ended_text_requests;
  Locked<std::unordered_map<std::uint64_t, IncomingText>> text_streams;
  // Every image this machine offered, the screenshots' with their bytes.
  Locked<std::map<std::uint64_t, LocalImageOffer>> local_image_offers;
  // Reads an offered image's bytes for an image send; set before the
  // threads start, like cache_dir.
  ImageCapture capture_image;
  // Held apart, because the sender threads it counts may outlive the
  // handler that started them.
  std::shared_ptr<TextSends> text_sends = std::make_shared<TextSends>();

  // The files this machine offered, by batch id. Held apart like text_sends:
  // a send thread still reads its batch after the worker has moved on.
  std::shared_ptr<Locked<std::map<std::uint64_t, LocalFileOffer>>> local_file_offers =
      std::make_shared<Locked<std::map<std::uint64_t, LocalFileOffer>>>();
  // Each running file send's stop, by its key.
  std::shared_ptr<Locked<std::map<FileSendKey, CancelSignal>>> active_file_sends =
      std::make_shared<Locked<std::map<FileSendKey, CancelSignal>>>();
  // Image sends accepted, by transfer id, and their line.
  std::shared_ptr<ImageSends> active_image_sends = std::make_shared<ImageSends>();
  // Where the file sends wait for their turn and run: a few threads, a
  // queue per peer.
  std::shared_ptr<FileSendPool> file_send_pool = make_file_send_pool();

  // Runs the system's command-line tools (osascript, which puts file lists
  // on the pasteboard); set before the threads start, like cache_dir.
  platform::ToolRunner run_tool = platform::default_tool_runner();
  // The WebDAV volume, or what the switches choose instead; set before the
  // threads start, like cache_dir. Empty: offered batches are registered
  // but not put on the pasteboard.
  InstallFileList install_file_list;
  // What this process put on the pasteboard, so the poll thread does not
  // offer it back, and the objects its promises reach.
  std::shared_ptr<PasteboardInstalls> installs = std::make_shared<PasteboardInstalls>();
  // Where a reader of one file under a target id of its own (a WebDAV GET)
  // leaves its stream for the engine to pick up at the file's start.
  std::shared_ptr<ExactStreamReceivers> exact_receivers = std::make_shared<ExactStreamReceivers>();
  // The offers the File Provider can materialise.
  std::shared_ptr<FileProviderOffers> file_provider_offers = std::make_shared<FileProviderOffers>();
  // Where the file promise delegates wait their turn to write.
  std::shared_ptr<PromiseWriteQueue> promise_writes = std::make_shared<PromiseWriteQueue>(2);
  // The current file transfer as the status file shows it.
  std::shared_ptr<clipboard::TransferProgressSlot> transfer_progress =
      std::make_shared<clipboard::TransferProgressSlot>();
  // The user's paste intent, which the input side notes; the paste gates
  // read it.
  std::shared_ptr<input::PasteIntent> paste_intent = std::make_shared<input::PasteIntent>();

  // The remote image offers' pastes in progress, and those that gave up.
  std::shared_ptr<ImageRequests> image_requests = std::make_shared<ImageRequests>();
  std::shared_ptr<ImageStreams> image_streams = std::make_shared<ImageStreams>();
  std::shared_ptr<AbandonedImageRequests> abandoned_image_requests = std::make_shared<AbandonedImageRequests>();
  // How long a paste waits for each piece of an image, and how long a
  // kept transfer may fall silent; set before the threads start.
  std::chrono::steady_clock::duration image_read_timeout = kImageReadIdleTimeout;

  // Whether this machine still has a way to the peer: a link of its own,
  // or linked peers that relay. Set before the threads start; empty: always.
  std::function<bool(const PeerId&)> reachable;
  // Filled by the outbound router, emptied by the worker.
  std::shared_ptr<UndeliveredRequests> undelivered = std::make_shared<UndeliveredRequests>();

  // Stamps requests and streams, so their expiry is tested without waiting.
  const Clock* clock = &system_clock();
};

// The receive state of images and files, which only the worker touches while
// it holds this record's lock. Text keeps its state in ClipboardShared.
struct ClipboardEngineState {
  std::unordered_map<FileKey, IncomingFile, FileKeyHash> incoming_files;
  std::unordered_map<std::uint64_t, IncomingBatch> batches;
  std::uint64_t batches_registered = 0;  // the last registration number given
  // For every file of every registered remote batch, by file id: its batch,
  // the path it is shown under ("<stream>/" and its name), and its stream.
  std::unordered_map<std::uint64_t, std::uint64_t> file_batches;
  std::unordered_map<std::uint64_t, std::string> file_paths;
  std::unordered_map<std::uint64_t, SharedStream> file_streams;
  // Bumped by every change to file_streams: a batch's "all its files are
  // streamed" is worked out once per change, not per file that ends.
  std::uint64_t file_streams_version = 0;
  // Images received without a waiting paste, by transfer id.
  std::unordered_map<std::uint64_t, IncomingImage> incoming_images;
  // What each peer's chunks hold in streams that nobody reads.
  UnreadBytes unread;
};

// A clone of the outbound sender, or nothing before the channel exists (or
// after it was let go).
std::optional<OutboundSender> clone_outbound(ClipboardShared& shared);
std::optional<OutboundSender> clone_outbound(OutboundSlot& slot);
void set_outbound(ClipboardShared& shared, OutboundSender sender);
// Lets go of the sender: the channel closes once its clones are gone.
void release_outbound(ClipboardShared& shared);

// What a transfer from the peer meets when that peer's link ended: another
// way to it (the failure is the link's, and asking again takes that way),
// or none.
StreamFailure source_loss(const ClipboardShared& shared, const PeerId& peer);
// Fails a stream from `source` for `why`; a stream whose source's link
// ended keeps asking `reachable` whether the source is still reached
// another way, so its reader gives up once a third core lets go of it too.
void fail_source_stream(const ClipboardShared& shared, ClipboardStream& stream, const PeerId& source, StreamFailure why);

// Inserts or replaces the entry, then drops the smallest ids until `limit`
// are left: the offer tables keep the newest offers.
template <class V>
void insert_keeping_newest(std::map<std::uint64_t, V>& table, std::uint64_t id, V value, std::size_t limit) {
  table.insert_or_assign(id, std::move(value));
  while (table.size() > limit) table.erase(table.begin());
}

void insert_local_image_offer(ClipboardShared& shared, std::uint64_t offer_id, LocalImageOffer offer);

}  // namespace pondrel::clipboard_engine
