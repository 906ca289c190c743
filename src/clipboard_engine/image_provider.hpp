#pragma once
// The late data provider of a remote image offer on the pasteboard. When an
// application reads one of the offer's types, it picks the format to ask the
// peer for (the type's own, else the raw bitmap, which converts), sends the
// request under a fresh transfer id and reads the engine's stream of the
// bytes, waiting at most the image read time-out for each piece; up to four
// attempts, none after the peer refused or once it is out of reach. The
// bytes are then converted to the type read (PNG or TIFF) when
// the peer sent another format, and written into the item.
//
// What a caller may rely on: a provider holds its offer's tables and the
// outbound slot by shared pointer, so it may outlive the engine's handler
// and the core's channel (a request then fails as a closed channel); every
// attempt takes its stream and request back out of the tables (a request it
// stopped waiting for is noted as abandoned), and a stream it leaves is
// canceled; no more than the image cap is ever buffered; the data it hands
// a paste is noted as the peer's image (ReceivedImageData), so the user's
// copy of that very image is not offered back as new.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "clipboard/image_format.hpp"
#include "clipboard_engine/clipboard_stream.hpp"
#include "clipboard_engine/shared.hpp"
#include "common/error.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::clipboard_engine {

inline constexpr int kImageRequestAttempts = 4;
inline constexpr std::size_t kImageReadPiece = 64 * 1024;

struct ImageProviderState {
  std::uint64_t offer_id = 0;
  std::vector<clipboard::ImageFormat> formats;  // as offered
  PeerId source;                                // who offered it
  std::shared_ptr<OutboundSlot> outbound;
  std::shared_ptr<clipboard::IdMaker> ids;
  std::shared_ptr<ImageStreams> streams;
  std::shared_ptr<ImageRequests> requests;
  std::shared_ptr<AbandonedImageRequests> abandoned;
  std::shared_ptr<PasteboardInstalls> installs;
  std::chrono::steady_clock::duration read_timeout = kImageReadIdleTimeout;
};

// The state of a provider for this offer of `source`'s over the engine's
// shared tables.
ImageProviderState image_provider_state(ClipboardShared& shared, std::uint64_t offer_id,
                                        std::vector<clipboard::ImageFormat> formats, PeerId source);

// The format to ask for when `type` is read: the type's own when offered,
// else the raw bitmap when offered; nothing when the offer cannot give it.
std::optional<clipboard::ImageFormat> select_image_format(std::span<const clipboard::ImageFormat> offered,
                                                          std::string_view type);

// The peer's bytes of one format, after at most four attempts; the first
// refusal, or a peer found out of reach, ends them.
Result<std::vector<std::uint8_t>> fetch_offered_image(const ImageProviderState& state,
                                                      clipboard::ImageFormat format);

// The bytes as the type wants them: as they are when the type is the
// selected format's, else decoded and encoded as PNG or TIFF.
Result<std::vector<std::uint8_t>> convert_image_for_type(std::vector<std::uint8_t> bytes,
                                                         clipboard::ImageFormat selected, std::string_view type);

class ImagePasteboardProvider final : public platform::PasteboardDataProvider {
 public:
  explicit ImagePasteboardProvider(ImageProviderState state) : state_(std::move(state)) {}
  void provide_data(platform::Pasteboard& pasteboard, platform::PasteboardItem& item, std::string_view type) override;
  const ImageProviderState& state() const { return state_; }

 private:
  const ImageProviderState state_;
};

}  // namespace pondrel::clipboard_engine
