#pragma once
// Clipboard text between machines. A small text travels whole; a large one
// is offered, requested by the receiver as soon as the offer arrives, and
// streamed in chunks that the receiver checks by size, checksum and UTF-8
// before it writes the text, asking again a few times when they do not fit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::clipboard_engine {

// Up to this many bytes (inclusive) a text goes whole as ClipText.
inline constexpr std::size_t kSmallTextLimit = wire::kSmallClipTextLimit;
inline constexpr std::size_t kTextChunkSize = 16 * 1024;
// A peer announces the size; the receiver holds no more than this for one
// text, the same bound as for one decoded image.
inline constexpr std::uint64_t kMaxIncomingTextBytes = 512ull * 1024 * 1024;
inline constexpr std::uint8_t kTextRetryLimit = 3;
inline constexpr std::size_t kLocalTextOfferLimit = 16;
inline constexpr std::uint64_t kTextProgressStep = 8ull * 1024 * 1024;

// --- offering side -----------------------------------------------------------

enum class TextPublish {
  SentWhole,
  Offered,
  OfferFailed,   // the offer was taken back out of the table
  ChannelClosed  // a whole text could not be sent: nobody will read any more
};

// Sends a new local text to the peers, whole or as an offer kept in
// local_text_offers.
TextPublish publish_local_text(OutboundSender& sender, ClipboardShared& shared, const std::string& text);

// Keeps the table at its limit by dropping the smallest offer ids.
void insert_local_text_offer(ClipboardShared& shared, std::uint64_t offer_id, std::string text);

// The body of a text sender thread: start, chunks, end. False when a send
// failed and the stream was cut short.
bool send_text_stream(OutboundSender sender, std::string text, std::uint64_t transfer_id);

// --- receiving side (the engine's handlers) -----------------------------------

void on_clip_text(ClipboardShared& shared, const wire::ClipText& m);
void on_text_offer(ClipboardShared& shared, const wire::ClipTextOffer& m);
void on_text_request(ClipboardShared& shared, const wire::ClipTextRequest& m);
void on_text_start(ClipboardShared& shared, const wire::ClipTextStart& m);
void on_text_chunk(ClipboardShared& shared, const wire::ClipTextChunk& m);
void on_text_end(ClipboardShared& shared, const wire::ClipTextEnd& m);

void send_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t transfer_id);
void retry_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t old_transfer_id,
                        std::string_view reason);

// Remembers the text as remote content, then writes it to the pasteboard;
// without a pasteboard the text is dropped.
void apply_remote_text(ClipboardShared& shared, std::string_view text);

}  // namespace pondrel::clipboard_engine
