#pragma once
// The receiving side of clipboard images, on the clipboard worker: a peer's
// image offer becomes a pasteboard item whose data a provider fetches when
// an application pastes (image_provider.hpp); the image messages that answer
// a paste's request feed its waiting stream, or, with no paste waiting, are
// kept and written to the pasteboard once whole and checked.
//
// What a caller may rely on: an announced image above the image cap (or raw
// pixels whose dimensions do not match their size) is refused before
// anything is allocated for it, and a paste waiting on it fails at once; a
// kept transfer never holds more than it announced; one that falls silent
// for a paste's read time-out is let go (expire_image_transfers), as is the
// paste's own stream when the paste gives up. Only answers to this machine's
// requests are kept: to a live one, or to one whose paste gave up while the
// offer it asked for is still the image on the pasteboard (never written
// over what the user copied since, and together within one image's cap).
// A kept image with a wrong size or checksum is asked for again, at most
// three times per offer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "clipboard_engine/image_provider.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::uint8_t kImageRetryLimit = 3;

// `from`: the peer that offered it, whose requests only it may refuse.
void on_image_offer(ClipboardShared& shared, const wire::ClipImageOffer& offer, const PeerId& from);
void on_image_encoded_start(ClipboardShared& shared, ClipboardEngineState& state,
                            const wire::ClipImageEncodedStart& start);
void on_image_start(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageStart& start);
void on_image_chunk(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageChunk& chunk);
void on_image_end(ClipboardShared& shared, ClipboardEngineState& state, const wire::ClipImageEnd& end);

// Asks again under a new transfer id, unless the offer had its three retries.
void retry_image_request(ClipboardShared& shared, std::uint64_t offer_id, std::uint64_t old_transfer_id,
                         clipboard::ImageFormat format, std::string_view reason);

// Lets go of kept transfers silent for the image read time-out.
void expire_image_transfers(ClipboardShared& shared, ClipboardEngineState& state);

}  // namespace pondrel::clipboard_engine
