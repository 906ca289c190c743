#include "clipboard_engine/image_send.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/refusals.hpp"
#include "common/fnv.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kImageSendLog("pondrel::clipboard");

using clipboard::image_format_name;

std::string codes_text(const std::vector<clipboard::ImageFormat>& formats) {
  std::string out = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", unsigned{formats[i]});
  return out + "]";
}

void forget_image_send(ImageSends& active, const ImageSendKey& key) {
  std::lock_guard lock(active.mutex);
  active.map.erase(key);
}

void send_and_log(ImageSendContext& ctx, std::span<const std::uint8_t> bytes, std::string_view what) {
  kImageSendLog.info("[clip:image] send {} offer={} transfer={} format={} bytes={}", what, ctx.offer_id, ctx.transfer_id,
            image_format_name(ctx.format), bytes.size());
  send_encoded_image(ctx.outbound, ctx.transfer_id, ctx.format, bytes);
  kImageSendLog.info("[clip:image:lifecycle] send_end offer={} transfer={} format={} bytes={}", ctx.offer_id, ctx.transfer_id,
            image_format_name(ctx.format), bytes.size());
}

// Reads the image off the pasteboard (or its copied file), when it is still
// the one offered.
void send_captured_image(ImageSendContext& ctx) {
  if (ctx.sequence) {
    const auto current = mac::clipboard::pasteboard_change_count();
    if (current != ctx.sequence) {
      kImageSendLog.warn(
          "[clip:image] refusing stale image offer={} transfer={} requested_format={} original_sequence={} "
          "current_sequence={}",
          ctx.offer_id, ctx.transfer_id, image_format_name(ctx.format), *ctx.sequence, debug_optional(current));
      refuse_request(ctx.outbound, ctx.offer_id, ctx.transfer_id);
      return;
    }
  }
  Result<std::optional<std::vector<std::uint8_t>>> captured = std::optional<std::vector<std::uint8_t>>{};
  if (ctx.capture) captured = ctx.capture(ctx.format);
  if (!captured) {
    kImageSendLog.warn("[clip:image] failed reading requested image offer={} transfer={} format={}: {}", ctx.offer_id,
              ctx.transfer_id, image_format_name(ctx.format), captured.error().text);
    refuse_request(ctx.outbound, ctx.offer_id, ctx.transfer_id);
    return;
  }
  if (!*captured) {
    kImageSendLog.warn("[clip:image] requested image data unavailable offer={} transfer={} format={}", ctx.offer_id,
              ctx.transfer_id, image_format_name(ctx.format));
    refuse_request(ctx.outbound, ctx.offer_id, ctx.transfer_id);
    return;
  }
  send_and_log(ctx, **captured, "requested image");
}

// The body of one sender thread: its own send, then the sends that waited
// for a free thread, until none is left.
void serve_image_sends(std::shared_ptr<ImageSends> active, OutboundSender outbound, ImageCapture capture,
                       ImageSendKey key) {
  for (;;) {
    ImageSendContext ctx;
    {
      std::lock_guard lock(active->mutex);
      const auto& send = active->map.at(key);
      ctx.sequence = send.sequence;
      ctx.stored_image = send.stored_image;
      ctx.offer_id = send.offer_id;
      ctx.format = send.format;
    }
    ctx.active = active;
    ctx.outbound = outbound.answering(key.peer);
    ctx.peer = key.peer;
    ctx.capture = capture;
    ctx.transfer_id = key.transfer_id;
    run_image_send(std::move(ctx));
    std::lock_guard lock(active->mutex);
    if (active->waiting.empty()) {
      --active->running;
      return;
    }
    key = std::move(active->waiting.front());
    active->waiting.pop_front();
  }
}

}  // namespace

void send_encoded_image(OutboundSender& outbound, std::uint64_t transfer_id, clipboard::ImageFormat format,
                        std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  kImageSendLog.info("[clip:image] send_encoded_start transfer={} format={} size={}", transfer_id, image_format_name(format),
            size);
  const auto progress = [&](std::optional<std::uint32_t> seq, std::uint64_t sent) {
    return SendProgress{transfer_id, std::nullopt, seq, sent, size};
  };
  if (!send_with_queue_watchdog(outbound, wire::ClipImageEncodedStart{transfer_id, format, size, fnv1a_64(bytes)},
                                SendKind::Image, "encoded_start", progress(std::nullopt, 0)))
    return;
  std::uint64_t sent = 0;
  std::uint32_t seq = 0;
  while (sent < size) {
    const auto piece = bytes.subspan(sent, std::min<std::uint64_t>(kImageChunkSize, size - sent));
    if (!send_with_queue_watchdog(outbound, wire::ClipImageChunk{transfer_id, seq, {piece.begin(), piece.end()}},
                                  SendKind::Image, "chunk", progress(seq, sent + piece.size())))
      return;
    sent += piece.size();
    if (sent % kImageProgressStep == 0 || sent == size)
      kImageSendLog.info("[clip:image] send_progress transfer={} sent={}/{} seq={}", transfer_id, sent, size, seq);
    if (seq != std::numeric_limits<std::uint32_t>::max()) ++seq;
  }
  send_with_queue_watchdog(outbound, wire::ClipImageEnd{transfer_id}, SendKind::Image, "end",
                           progress(std::nullopt, sent));
  kImageSendLog.info("[clip:image] send_encoded_end transfer={} format={} sent={}", transfer_id, image_format_name(format),
            sent);
}

void run_image_send(ImageSendContext ctx) {
  kImageSendLog.info("[clip:image:lifecycle] send_begin offer={} transfer={} format={}", ctx.offer_id, ctx.transfer_id,
            image_format_name(ctx.format));
  if (ctx.stored_image) {
    const auto& stored = *ctx.stored_image;
    if (stored.format == ctx.format && stored.bytes)
      send_and_log(ctx, *stored.bytes, "requested encoded image");
    else {
      kImageSendLog.warn("[clip:image] encoded image request format mismatch offer={} transfer={} requested={} stored={}",
                ctx.offer_id, ctx.transfer_id, image_format_name(ctx.format), image_format_name(stored.format));
      refuse_request(ctx.outbound, ctx.offer_id, ctx.transfer_id);
    }
  } else {
    send_captured_image(ctx);
  }
  forget_image_send(*ctx.active, ImageSendKey{ctx.peer, ctx.transfer_id});
}

void on_image_request(ClipboardShared& shared, const wire::ClipImageRequest& r, const PeerId& from) {
  auto sender = clone_outbound(shared);
  if (!sender) {
    kImageSendLog.warn("Cannot send requested clipboard image: outbound channel missing");
    return;
  }
  OutboundSender answer = sender->answering(from);
  ActiveImageSend send{shared.clock->now(), r.offer_id, r.format, from, std::nullopt, std::nullopt};
  bool known = false;
  std::vector<clipboard::ImageFormat> offered;
  {
    std::lock_guard lock(shared.local_image_offers.mutex);
    auto it = shared.local_image_offers.map.find(r.offer_id);
    if (it != shared.local_image_offers.map.end()) {
      known = true;
      offered = it->second.formats;
      send.sequence = it->second.sequence;
      send.stored_image = it->second.stored_image;
    }
  }
  // Any peer can ask at will: the lines are limited ones.
  if (!known) {
    kImageSendLog.warn_limited("[clip:image] request for unknown image offer={} transfer={}", r.offer_id,
                               r.transfer_id);
    refuse_request(answer, r.offer_id, r.transfer_id);
    return;
  }
  if (std::ranges::find(offered, r.format) == offered.end()) {
    kImageSendLog.warn_limited(
        "[clip:image] request for unavailable image format offer={} transfer={} format={} available={}", r.offer_id,
        r.transfer_id, image_format_name(r.format), codes_text(offered));
    refuse_request(answer, r.offer_id, r.transfer_id);
    return;
  }
  auto& active = *shared.active_image_sends;
  const ImageSendKey key{from, r.transfer_id};
  {
    std::lock_guard lock(active.mutex);
    if (auto it = active.map.find(key); it != active.map.end()) {
      const auto& running = it->second;
      kImageSendLog.info(
          "[clip:image:lifecycle] send_already_active offer={} transfer={} format={} active_offer={} "
          "active_format={} age_ms={}",
          r.offer_id, r.transfer_id, image_format_name(r.format), running.offer_id,
          image_format_name(running.format),
          std::chrono::duration_cast<std::chrono::milliseconds>(send.started - running.started).count());
      return;
    }
    const auto of_peer = std::ranges::count_if(active.map, [&](const auto& kv) { return kv.second.peer == from; });
    if (static_cast<std::size_t>(of_peer) >= kMaxImageSendsPerPeer || active.map.size() >= kMaxImageSends) {
      kImageSendLog.warn_limited("[clip:image] refusing image request offer={} transfer={}: {} sends accepted, {} for "
                                 "this peer",
                                 r.offer_id, r.transfer_id, active.map.size(), of_peer);
      refuse_request(answer, r.offer_id, r.transfer_id);
      return;
    }
    active.map.emplace(key, std::move(send));
    if (active.running >= kMaxImageSenders) {
      active.waiting.push_back(key);
      return;
    }
    ++active.running;
  }
  try {
    std::thread(serve_image_sends, shared.active_image_sends, std::move(*sender), shared.capture_image, key).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(active.mutex);
      active.map.erase(key);
      --active.running;
    }
    kImageSendLog.warn("[clip:image] cannot start sender offer={} transfer={}: {}", r.offer_id, r.transfer_id, e.what());
  }
}

}  // namespace pondrel::clipboard_engine
