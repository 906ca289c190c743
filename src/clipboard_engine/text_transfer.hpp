#pragma once
// Clipboard text between machines. A small text travels whole; a large one
// is offered, requested by the receiver as soon as the offer arrives, and
// streamed in chunks that the receiver checks by size, checksum and UTF-8
// before it writes the text, asking again a few times when they do not fit.
// The offering side serves each request from the one shared copy of the
// text, on a few sender threads at most, each send to the peer that asked
// (two peers asking under one transfer id get a send each), and refuses
// in so many words what it cannot serve; the receiving side asks again
// for requests that are not answered and streams that stall, a few times,
// then gives them up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Sender threads running at once. They all feed the one outbound channel,
// whose router sends one message at a time, so more threads would not move
// text faster; four let a few peers be served side by side while one of
// them holds its sender up with backpressure.
inline constexpr std::size_t kMaxTextSenders = 4;
// Sends beyond those wait for the next free sender thread, up to this many;
// a request beyond them is refused with a warning. A waiting send holds its
// ids and a reference to the shared text, never a copy, so a peer that asks
// again and again under new transfer ids costs no more than this.
inline constexpr std::size_t kMaxWaitingTextSends = 32;

// A request whose transfer has not started this long after it went out is
// asked again under the same transfer id, counted as a retry of its offer,
// and given up once the offer has had its retries. The offerer starts at
// once unless its senders are busy; a send of ours still waiting there
// takes the repeat as the same send, so asking again costs nothing, while
// a request that was lost on the way (or never reached the offerer) is
// answered within a minute or two instead of never. A start that comes
// after the request was given up is still taken, but written only while
// nothing newer came since its offer; one that comes after the request was
// answered is a repeat, and dropped.
inline constexpr std::chrono::seconds kTextRequestStartLimit{30};
// Each offer a peer makes is asked for at once and its request kept until
// the start: beyond these many of one peer's requests awaiting their starts,
// its oldest is given up (its start, should it come, is taken as a late
// answer is).
inline constexpr std::size_t kMaxTextRequestsPerPeer = 16;
// A stream that has received nothing for this long is dropped with all it
// holds: the sender sends its chunks back to back, so a minute of silence
// means the sender or the link is gone. The file readers give up on a
// silent peer after the same minute.
inline constexpr std::chrono::seconds kTextStreamIdleLimit{60};
// A peer may start streams unasked, each up to kMaxIncomingTextBytes: a start
// beyond these many streams open, for its peer or in all, is refused with a
// warning. A peer sends one text at a time, and a retry's stream while the
// one it replaces is still open makes two.
inline constexpr std::size_t kMaxIncomingTextStreamsPerPeer = 4;
inline constexpr std::size_t kMaxIncomingTextStreams = 16;

// --- offering side -----------------------------------------------------------

enum class TextPublish {
  SentWhole,
  Offered,
  OfferFailed,   // the offer was taken back out of the table
  ChannelClosed  // a whole text could not be sent: nobody will read any more
};

// Sends a new local text to the peers, whole or as an offer kept in
// local_text_offers (the text is moved there, not copied).
TextPublish publish_local_text(OutboundSender& sender, ClipboardShared& shared, std::string text);

// The text with its checksum, ready to be offered.
SharedText make_offered_text(std::string text);

// Keeps the table at its limit by dropping the smallest offer ids.
void insert_local_text_offer(ClipboardShared& shared, std::uint64_t offer_id, SharedText text);

// One send of a text: start, chunks, end. False when a send failed and the
// stream was cut short. The checksum of the text is computed here unless
// the caller knows it.
bool send_text_stream(OutboundSender& sender, std::string_view text, std::uint64_t transfer_id,
                      std::optional<std::uint64_t> checksum = std::nullopt);

// --- receiving side (the engine's handlers) -----------------------------------

void on_clip_text(ClipboardShared& shared, const wire::ClipText& m);
void on_text_offer(ClipboardShared& shared, const wire::ClipTextOffer& m, const PeerId& from);
void on_text_request(ClipboardShared& shared, const wire::ClipTextRequest& m, const PeerId& from);
void on_text_start(ClipboardShared& shared, const wire::ClipTextStart& m, const PeerId& from);
void on_text_chunk(ClipboardShared& shared, const wire::ClipTextChunk& m);
void on_text_end(ClipboardShared& shared, const wire::ClipTextEnd& m);

void send_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t transfer_id);
// A request taken out of text_requests for good: a start that comes under
// its transfer id later is known for the late answer it is.
void note_ended_text_request(ClipboardShared& shared, std::uint64_t transfer_id, const TextRequest& request,
                             TextRequestEnd end);
void retry_text_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t old_transfer_id,
                        std::string_view reason);

// Asks again for the requests whose transfer has not started within
// kTextRequestStartLimit (and gives up those whose offer had its retries),
// and drops the streams that have received nothing for kTextStreamIdleLimit,
// retrying their requests as for a damaged transfer; each with a warning.
// The engine calls it before every clipboard message, the worker while none
// comes.
void expire_text_transfers(ClipboardShared& shared);

// Remembers the text as remote content, then writes it to the pasteboard;
// without a pasteboard the text is dropped. While the pasteboard changed
// since this machine last looked, the local copy stays and the text is not
// written; `still_wanted`, asked just before the write, may withdraw it.
// The bytes form hands its buffer on to the pasteboard instead of copying
// it (the caller has checked the UTF-8). A write that failed has its line
// and counts as written.
mac::clipboard::PeerWrite apply_remote_text(ClipboardShared& shared, std::string_view text);
mac::clipboard::PeerWrite apply_remote_text(ClipboardShared& shared, std::vector<std::uint8_t> utf8,
                                            std::optional<std::uint64_t> content_hash = std::nullopt,
                                            const std::function<bool()>& still_wanted = {});

}  // namespace pondrel::clipboard_engine
