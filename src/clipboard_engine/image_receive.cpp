#include "clipboard_engine/image_receive.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "common/fnv.hpp"
#include "common/log.hpp"
#include "mac/clipboard/image_write.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kImageReceiveLog("pondrel::clipboard");
const log::Logger kPlatformLog("pondrel::clipboard::platform");

namespace cb = pondrel::clipboard;
using cb::image_format_name;

std::optional<ImageRequest> find_request(ClipboardShared& shared, std::uint64_t transfer_id) {
  std::lock_guard lock(shared.image_requests->mutex);
  auto it = shared.image_requests->map.find(transfer_id);
  if (it == shared.image_requests->map.end()) return std::nullopt;
  return it->second;
}

std::optional<ImageRequest> take_request(ClipboardShared& shared, std::uint64_t transfer_id) {
  std::lock_guard lock(shared.image_requests->mutex);
  auto node = shared.image_requests->map.extract(transfer_id);
  if (!node) return std::nullopt;
  return node.mapped();
}

SharedStream find_stream(ClipboardShared& shared, std::uint64_t transfer_id, bool remove = false) {
  std::lock_guard lock(shared.image_streams->mutex);
  auto it = shared.image_streams->map.find(transfer_id);
  if (it == shared.image_streams->map.end()) return nullptr;
  SharedStream stream = it->second;
  if (remove) shared.image_streams->map.erase(it);
  return stream;
}

// The types the promise went on under; nothing when the local copy stayed.
Result<std::optional<std::vector<std::string>>> install_image_offer(ClipboardShared& shared,
                                                                   const wire::ClipImageOffer& offer,
                                                                   const PeerId& from) {
  std::vector<std::string> types;
  for (auto t : cb::pasteboard_types_for_formats(offer.formats))
    if (std::ranges::find(types, t) == types.end()) types.emplace_back(t);
  if (types.empty()) return fail(ErrorKind::InvalidInput, "image offer has no data-provider-compatible formats");
  auto board = platform::general_pasteboard();
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  auto provider = std::make_shared<ImagePasteboardProvider>(
      image_provider_state(shared, offer.offer_id, {offer.formats.begin(), offer.formats.end()}, from));
  platform::PasteboardItem item;
  if (!item.set_data_provider(provider, types)) {
    kPlatformLog.warn("[clip:image] macOS setDataProvider refused offer={} types={}", offer.offer_id, types);
    return fail(ErrorKind::Other, "NSPasteboard refused delayed image data provider");
  }
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  const auto remember = [&] {
    // Before the promise goes on: a paste may read it at once.
    shared.installs->received_image.began(
        offer.offer_id, cb::remember_remote_content(shared.echo, cb::content_hash_image_offer(offer.formats)));
    return true;
  };
  auto done = mac::clipboard::write_peer_items(*board, shared.installs->last_look,
                                               fmt::format("image offer={}", offer.offer_id), remember,
                                               std::move(items));
  if (!done) {
    kPlatformLog.warn("[clip:image] macOS writeObjects refused delayed image offer={} types={}", offer.offer_id, types);
    return fail(ErrorKind::Other, "NSPasteboard refused delayed image data provider");
  }
  if (done->outcome != mac::clipboard::PeerWrite::Written) return std::nullopt;
  shared.installs->image_change_count = done->sequence;
  shared.installs->image_offer = offer.offer_id;
  shared.installs->image_providers.keep({std::move(provider)});
  return types;
}

// Nothing when the announced size is within the cap; otherwise the reason.
std::optional<std::string> oversized(std::uint64_t size) {
  if (size <= cb::kImageDecodeLimit) return std::nullopt;
  return fmt::format("{} bytes above the {} byte image cap", size, cb::kImageDecodeLimit);
}

// Raw pixels must be exactly width * height * 4 bytes, within the cap.
std::optional<std::string> bad_raw_size(const wire::ClipImageStart& s) {
  if (s.width == 0 || s.height == 0) return fmt::format("empty image {}x{}", s.width, s.height);
  const auto need = cb::detail::rgba_bytes(s.width, s.height);
  if (!need || *need > cb::kImageDecodeLimit)
    return fmt::format("{}x{} pixels above the {} byte image cap", s.width, s.height, cb::kImageDecodeLimit);
  if (*need != s.size) return fmt::format("{}x{} pixels need {} bytes, not {}", s.width, s.height, *need, s.size);
  return std::nullopt;
}

// Late answers kept at a time never announce more than one image's cap
// together. They all answer the one offer on the pasteboard, and so one
// peer: this bounds that peer and the whole core alike.
constexpr std::uint64_t kLateImageBudget = cb::kImageDecodeLimit;

// Whether the pasteboard still holds the promise of that remote offer, as
// this machine's install left it.
bool offer_on_pasteboard(ClipboardShared& shared, std::uint64_t offer_id) {
  if (offer_id == 0 || shared.installs->image_offer.load() != offer_id) return false;
  const auto count = mac::clipboard::pasteboard_change_count();
  return count && *count == shared.installs->image_change_count.load();
}

std::uint64_t late_bytes(const ClipboardEngineState& state) {
  std::uint64_t sum = 0;
  for (const auto& [id, image] : state.incoming_images)
    if (image.late) sum += image.size;
  return sum;
}

// One line per late answer, of which there are at most as many as requests
// were given up on.
void drop_late(std::string_view kind, std::uint64_t transfer_id, std::uint64_t offer_id, std::string_view why) {
  kImageReceiveLog.warn("[clip:image] dropping late image transfer kind={} transfer={} offer={} reason={}", kind,
                        transfer_id, offer_id, why);
}

struct Requester {
  ImageRequest request;
  bool late = false;
};

// The request a transfer that no paste streams from answers: a live one (the
// engine's own retries, raw answers) is kept as the peer sends it. The answer
// to a paste that gave up waiting is kept only while the offer it asked for
// is still the image on the pasteboard, and within the late answers' budget;
// otherwise it would overwrite what the user copied since. Anything else was
// never asked for. What is not kept is dropped with one line, before a byte
// of it is held.
std::optional<Requester> requester_of(ClipboardShared& shared, ClipboardEngineState& state, std::uint64_t transfer_id,
                                      std::uint64_t size, std::string_view kind) {
  state.incoming_images.erase(transfer_id);
  const auto gave_up = shared.abandoned_image_requests->take(transfer_id);
  if (!gave_up) {
    if (auto live = find_request(shared, transfer_id)) return Requester{*live, false};
    // Any peer can send these at will: the line is a limited one.
    kImageReceiveLog.warn_limited("[clip:image] dropping unrequested image transfer kind={} transfer={}", kind,
                                  transfer_id);
    return std::nullopt;
  }
  std::string_view why;
  if (!offer_on_pasteboard(shared, gave_up->offer_id))
    why = "pasteboard_changed";
  else if (late_bytes(state) + size > kLateImageBudget)
    why = "late_budget";
  if (why.empty()) return Requester{*gave_up, true};
  drop_late(kind, transfer_id, gave_up->offer_id, why);
  return std::nullopt;
}

// What was written of a peer's image is known for it, should the user copy
// that very image again.
void note_written(ClipboardShared& shared, std::uint64_t offer_id,
                  const std::optional<mac::clipboard::WrittenImage>& written) {
  if (!written) return;
  auto& received = shared.installs->received_image;
  received.began(offer_id, written->remembered);
  for (const auto signature : written->data) received.add(offer_id, signature);
}

void write_received_image(ClipboardShared& shared, const IncomingImage& image, std::vector<std::uint8_t> bytes) {
  if (!image.encoded) {
    note_written(shared, image.offer_id,
                 mac::clipboard::write_rgba_image(shared.echo, *shared.backend, shared.installs->last_look,
                                                  image.width, image.height, bytes));
    return;
  }
  auto decoded = cb::decode_image_data(image.format, bytes);
  if (!decoded) {
    kImageReceiveLog.warn("Failed to decode remote clipboard image format={}: {}", image_format_name(image.format),
              decoded.error().text);
    return;
  }
  if (!*decoded) {
    kImageReceiveLog.warn("Clipboard encoded image ignored: unsupported format={}", image_format_name(image.format));
    return;
  }
  const auto& rgba = **decoded;
  kImageReceiveLog.info("Clipboard encoded image decoded on receiver: format={} -> {}x{} ({} bytes)",
            image_format_name(image.format), rgba.width, rgba.height, bytes.size());
  note_written(shared, image.offer_id,
               mac::clipboard::write_rgba_image(shared.echo, *shared.backend, shared.installs->last_look, rgba.width,
                                                rgba.height, rgba.pixels));
}

}  // namespace

void on_image_offer(ClipboardShared& shared, const wire::ClipImageOffer& offer, const PeerId& from) {
  if (offer.formats.empty()) return;
  ++shared.content_generation;
  if (!clone_outbound(shared)) {
    kPlatformLog.warn("Cannot set delayed clipboard image: outbound channel missing");
    return;
  }
  auto types = install_image_offer(shared, offer, from);
  if (!types) {
    kPlatformLog.warn("Failed to set delayed clipboard image offer: {}", types.error().text);
    return;
  }
  if (!*types) return;
  kPlatformLog.info("[clip:image] macOS delayed image offer installed offer={} types={} visible_types={}",
                    offer.offer_id, **types, mac::clipboard::pasteboard_types());
  kPlatformLog.info("[clip:image] remote image promise set offer={} formats={}; content waits for paste request",
                    offer.offer_id, std::vector<unsigned>(offer.formats.begin(), offer.formats.end()));
}

void on_image_encoded_start(ClipboardShared& shared, ClipboardEngineState& state,
                            const wire::ClipImageEncodedStart& s) {
  const std::uint64_t offer = find_request(shared, s.id).value_or(ImageRequest{}).offer_id;
  if (auto reason = oversized(s.size)) {
    kImageReceiveLog.warn("[clip:image] refusing image transfer={} offer={}: {}", s.id, offer, *reason);
    if (auto stream = find_stream(shared, s.id, true)) fail_file_stream(*stream);
    state.incoming_images.erase(s.id);
    return;
  }
  if (auto stream = find_stream(shared, s.id)) {
    stream_reset(*stream, s.size, s.checksum);
    kImageReceiveLog.info("[clip:image] recv_stream_start transfer={} format={} size={}", s.id, image_format_name(s.format),
              s.size);
    return;
  }
  const auto requester = requester_of(shared, state, s.id, s.size, "ClipImageEncodedStart");
  if (!requester) return;
  state.incoming_images.insert_or_assign(
      s.id, IncomingImage{{}, requester->request.offer_id, s.size, s.checksum, 0, kProgressStep, true, s.format, 0, 0,
                          requester->late, shared.clock->now()});
  kImageReceiveLog.info("Clipboard encoded image transfer start: format={} ({} bytes)", image_format_name(s.format), s.size);
}

void on_image_start(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageStart& s) {
  if (auto reason = bad_raw_size(s)) {
    kImageReceiveLog.warn("[clip:image] refusing raw image transfer={} offer={}: {}", s.id,
                          find_request(shared, s.id).value_or(ImageRequest{}).offer_id, *reason);
    // A paste waiting on it gets nothing: it hears so now, as for a refused
    // encoded image, rather than after its read time-outs.
    if (auto stream = find_stream(shared, s.id, true)) fail_file_stream(*stream);
    state.incoming_images.erase(s.id);
    return;
  }
  const auto requester = requester_of(shared, state, s.id, s.size, "ClipImageStart");
  if (!requester) return;
  state.incoming_images.insert_or_assign(
      s.id, IncomingImage{{}, requester->request.offer_id, s.size, s.checksum, 0, kProgressStep, false,
                          requester->request.format, s.width, s.height, requester->late, shared.clock->now()});
  kImageReceiveLog.info("Clipboard image transfer start: {}x{} ({} bytes)", s.width, s.height, s.size);
}

void on_image_chunk(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageChunk& c) {
  // An empty chunk carries nothing to keep, and would only add to the
  // transfer's bookkeeping and keep it open.
  if (c.data.empty()) return;
  if (auto stream = find_stream(shared, c.id)) {
    (void)stream_push(*stream, c.seq, c.data);
    return;
  }
  auto it = state.incoming_images.find(c.id);
  if (it == state.incoming_images.end()) return;
  auto& image = it->second;
  const auto received = checked_sum(image.received, c.data.size());
  if (!received || *received > image.size) {
    kImageReceiveLog.warn("[clip:image] dropping transfer={} offer={}: chunks beyond the announced {} bytes", c.id,
              image.offer_id, image.size);
    state.incoming_images.erase(it);
    return;
  }
  image.chunks.emplace_back(c.seq, c.data);
  image.received = *received;
  image.last_activity = shared.clock->now();
  if (image.received >= image.next_progress_mark || image.received == image.size) {
    kImageReceiveLog.info("[clip:image] recv_progress transfer={} received={}/{} seq={}", c.id, image.received, image.size,
              c.seq);
    image.next_progress_mark = std::max(image.next_progress_mark, progress_mark_after(image.received));
  }
}

void on_image_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageEnd& e) {
  if (auto stream = find_stream(shared, e.id, true)) {
    if (stream_finish(*stream))
      kImageReceiveLog.info("[clip:image] recv_stream_end transfer={} ok", e.id);
    else
      kImageReceiveLog.warn("[clip:image] recv_stream_end transfer={} failed", e.id);
    take_request(shared, e.id);
    return;
  }
  auto node = state.incoming_images.extract(e.id);
  if (!node) return;
  IncomingImage image = std::move(node.mapped());
  std::stable_sort(image.chunks.begin(), image.chunks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(image.received));
  for (auto& [seq, data] : image.chunks) bytes.insert(bytes.end(), data.begin(), data.end());
  image.chunks.clear();
  const auto format = image.format;
  if (bytes.size() != image.size) {
    kImageReceiveLog.warn("Clipboard image size mismatch: expected {}, got {}", image.size, bytes.size());
    retry_image_request(shared, image.offer_id, e.id, format, "size mismatch");
    return;
  }
  if (const auto sum = fnv1a_64(bytes); sum != image.checksum) {
    kImageReceiveLog.warn("Clipboard image checksum mismatch: expected {}, got {}", image.checksum, sum);
    retry_image_request(shared, image.offer_id, e.id, format, "checksum mismatch");
    return;
  }
  take_request(shared, e.id);
  if (image.late && !offer_on_pasteboard(shared, image.offer_id)) {
    drop_late("ClipImageEnd", e.id, image.offer_id, "pasteboard_changed");
    return;
  }
  write_received_image(shared, image, std::move(bytes));
}

void retry_image_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t old_transfer_id,
                         cb::ImageFormat format, std::string_view reason) {
  if (offer_id == 0 || format == 0) return;
  const auto old = take_request(shared, old_transfer_id);
  const std::uint8_t retry = old ? static_cast<std::uint8_t>(std::min<int>(old->retry + 1, 255)) : 1;
  PeerId peer = old ? old->peer : PeerId{};
  if (retry > kImageRetryLimit) {
    kImageReceiveLog.warn("[clip:image] failed offer={} transfer={} format={} after {} retries reason={}", offer_id,
              old_transfer_id, image_format_name(format), kImageRetryLimit, reason);
    return;
  }
  const std::uint64_t transfer_id = shared.ids->next();
  {
    std::lock_guard lock(shared.image_requests->mutex);
    shared.image_requests->map.insert_or_assign(transfer_id, ImageRequest{offer_id, format, retry, std::move(peer)});
  }
  kImageReceiveLog.warn("[clip:image] retry offer={} old_transfer={} new_transfer={} format={} retry={}/{} reason={}", offer_id,
            old_transfer_id, transfer_id, image_format_name(format), retry, kImageRetryLimit, reason);
  auto sender = clone_outbound(shared);
  if (!sender) {
    kImageReceiveLog.warn("[clip:image] cannot request offer={}: outbound channel missing", offer_id);
    return;
  }
  if (!sender->send_blocking(wire::ClipImageRequest{offer_id, transfer_id, format}).ok())
    kImageReceiveLog.warn("[clip:image] request channel closed offer={}", offer_id);
}

void expire_image_transfers(ClipboardShared& shared, ClipboardEngineState& state) {
  const auto now = shared.clock->now();
  for (auto it = state.incoming_images.begin(); it != state.incoming_images.end();) {
    const auto& image = it->second;
    if (now - image.last_activity < shared.image_read_timeout) {
      ++it;
      continue;
    }
    kImageReceiveLog.warn("[clip:image] dropped stalled transfer={} offer={} received={}/{}", it->first, image.offer_id,
              image.received, image.size);
    take_request(shared, it->first);
    it = state.incoming_images.erase(it);
  }
}

}  // namespace pondrel::clipboard_engine
