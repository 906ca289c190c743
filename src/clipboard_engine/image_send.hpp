#pragma once
// Serving a peer's request for an image this machine offered, in one of the
// offered formats. The request is checked on the clipboard worker and sent
// by one of a few detached sender threads, in turn: the offer's stored bytes
// when it carries them (a screenshot), else the bytes read then from the
// pasteboard, but only while the pasteboard still holds the image that was
// offered. The image goes out encoded, as a start with its size and
// checksum, numbered chunks of 16 KiB and an end, to the peer that asked. A
// request the offer cannot answer is refused in so many words
// (refusals.hpp). An image send cannot be stopped; it is counted in
// active_image_sends from the accepted request until its send ends, and a
// repeated request of the same peer for the same transfer is ignored
// meanwhile (another peer's under the same id is a send of its own).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "clipboard_engine/active_sends.hpp"
#include "clipboard_engine/image_capture.hpp"
#include "clipboard_engine/local_image_offer.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::size_t kImageChunkSize = 16384;
inline constexpr std::uint64_t kImageProgressStep = 8ull * 1024 * 1024;
// Sender threads running at once, each with its own encoded copy of the
// image: the sends beyond them wait for a free one.
inline constexpr std::size_t kMaxImageSenders = 4;
// A peer names as many transfers as it likes: requests beyond these many
// sends accepted (running or waiting), for one peer or in all, are refused
// with a warning. A paste asks at most four times, and a peer keeps
// sixteen given-up requests whose late answers it still takes.
inline constexpr std::size_t kMaxImageSendsPerPeer = 24;
inline constexpr std::size_t kMaxImageSends = 64;

// Everything the image sender thread owns.
struct ImageSendContext {
  std::optional<std::uint32_t> sequence;  // the pasteboard change count the offer was made at
  std::optional<StoredImage> stored_image;
  std::shared_ptr<ImageSends> active;
  OutboundSender outbound;  // answering the peer
  PeerId peer;              // who asked
  ImageCapture capture;
  std::uint64_t offer_id = 0;
  std::uint64_t transfer_id = 0;
  clipboard::ImageFormat format = clipboard::kFormatPng;
};

// On the clipboard worker, for ClipImageRequest from a peer: the checks,
// then a sender thread, or a place in line for the next free one.
void on_image_request(ClipboardShared& shared, const wire::ClipImageRequest& request, const PeerId& from);

// One send, on a sender thread.
void run_image_send(ImageSendContext ctx);

// Streams one encoded image under the transfer id; stops without an end
// when a send fails.
void send_encoded_image(OutboundSender& outbound, std::uint64_t transfer_id, clipboard::ImageFormat format,
                        std::span<const std::uint8_t> bytes);

}  // namespace pondrel::clipboard_engine
