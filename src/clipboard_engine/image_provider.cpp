#include "clipboard_engine/image_provider.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kImageProviderLog("pondrel::clipboard::platform");

namespace cb = pondrel::clipboard;
using Bytes = std::vector<std::uint8_t>;

std::vector<unsigned> format_codes(std::span<const cb::ImageFormat> formats) { return {formats.begin(), formats.end()}; }

template <class Table>
void forget_transfer(Table& table, std::uint64_t transfer_id) {
  std::lock_guard lock(table.mutex);
  table.map.erase(transfer_id);
}

// Reads the stream to its end into a buffer that never grows beyond the
// image cap.
Result<Bytes> read_image_stream(StreamReader& reader, std::chrono::steady_clock::duration timeout) {
  Bytes bytes;
  std::array<std::uint8_t, kImageReadPiece> piece{};
  std::uint64_t next_mark = kProgressStep;
  for (;;) {
    auto n = reader.read(piece, timeout);
    if (!n) return unexpected(std::move(n.error()));
    if (*n == 0) return bytes;
    const auto total = checked_sum(bytes.size(), *n);
    if (!total || *total > cb::kImageDecodeLimit)
      return fail(ErrorKind::InvalidData, fmt::format("image larger than {} bytes", cb::kImageDecodeLimit));
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    if (bytes.size() >= next_mark) {
      kImageProviderLog.info("[clip:image] macOS paste read_progress bytes={}", bytes.size());
      next_mark = progress_mark_after(bytes.size());
    }
  }
}

// One request and its wait. A closed channel, a refusal and a source out of
// reach are the caller's to tell apart (`last`): no later attempt can do
// better.
Result<Bytes> attempt(const ImageProviderState& state, cb::ImageFormat format, int number, bool& last) {
  const std::uint64_t transfer_id = state.ids->next();
  // The paste keeps the whole image as it reads it, and has no way to ask
  // for the rest of one: its stream may hold as much as the image may be,
  // so a reader briefly behind never has it paused.
  auto stream = make_stream(0, StreamLimits{.queue_limit = cb::kImageDecodeLimit});
  StreamReader reader(stream);  // attached before the request; letting go cancels the stream
  stream_reset(*stream, 0, 0);
  {
    std::lock_guard lock(state.streams->mutex);
    state.streams->map.insert_or_assign(transfer_id, stream);
  }
  {
    std::lock_guard lock(state.requests->mutex);
    state.requests->map.insert_or_assign(
        transfer_id, ImageRequest{state.offer_id, format, static_cast<std::uint8_t>(number), state.source});
  }
  Result<Bytes> result = fail(ErrorKind::ConnectionReset, "image request channel closed");
  bool channel_closed = false;
  auto sender = clone_outbound(*state.outbound);
  if (sender && sender->send_blocking(wire::ClipImageRequest{state.offer_id, transfer_id, format}).ok()) {
    kImageProviderLog.info("[clip:image] macOS paste request sent offer={} transfer={} format={} retry={}/{}", state.offer_id,
              transfer_id, cb::image_format_name(format), number, kImageRequestAttempts - 1);
    result = read_image_stream(reader, state.read_timeout);
  } else {
    channel_closed = true;
  }
  // Refused, or its source out of reach: no answer comes, late or not.
  const bool for_good = !result && stream_failed_for_good(*stream);
  last = channel_closed || for_good;
  // Noted as given up before the request goes, so an answer arriving in
  // between is taken for the late one it is.
  if (!result && !last && state.abandoned)
    state.abandoned->add(transfer_id,
                         ImageRequest{state.offer_id, format, static_cast<std::uint8_t>(number), state.source});
  forget_transfer(*state.streams, transfer_id);
  forget_transfer(*state.requests, transfer_id);
  if (channel_closed) return result;
  if (result)
    kImageProviderLog.info("[clip:image] macOS paste wait_end offer={} transfer={} bytes={}", state.offer_id, transfer_id,
              result->size());
  else
    kImageProviderLog.warn("[clip:image] macOS paste wait_failed offer={} transfer={} retry={}/{}: {}", state.offer_id,
              transfer_id, number, kImageRequestAttempts - 1, result.error().text);
  return result;
}

}  // namespace

ImageProviderState image_provider_state(ClipboardShared& shared, std::uint64_t offer_id,
                                        std::vector<cb::ImageFormat> formats, PeerId source) {
  return ImageProviderState{offer_id,
                            std::move(formats),
                            std::move(source),
                            shared.outbound,
                            shared.ids,
                            shared.image_streams,
                            shared.image_requests,
                            shared.abandoned_image_requests,
                            shared.installs,
                            shared.image_read_timeout};
}

std::optional<cb::ImageFormat> select_image_format(std::span<const cb::ImageFormat> offered, std::string_view type) {
  const auto own = cb::image_format_of_pasteboard_type(type);
  if (!own) return std::nullopt;
  if (std::ranges::find(offered, *own) != offered.end()) return *own;
  if (std::ranges::find(offered, cb::kFormatDib) != offered.end()) return cb::kFormatDib;
  return std::nullopt;
}

Result<Bytes> fetch_offered_image(const ImageProviderState& state, cb::ImageFormat format) {
  std::optional<Error> last;
  for (int number = 0; number < kImageRequestAttempts; ++number) {
    bool no_more = false;
    auto bytes = attempt(state, format, number, no_more);
    if (bytes) return bytes;
    last = std::move(bytes.error());
    if (no_more) break;
  }
  if (!last) last = Error{ErrorKind::TimedOut, "image stream failed"};
  return unexpected(std::move(*last));
}

Result<Bytes> convert_image_for_type(Bytes bytes, cb::ImageFormat selected, std::string_view type) {
  const auto wanted = cb::image_format_of_pasteboard_type(type);
  if (wanted == selected) return bytes;
  auto decoded = cb::decode_image_data(selected, bytes);
  if (!decoded) return unexpected(std::move(decoded.error()));
  if (!*decoded)
    return fail(ErrorKind::InvalidData, fmt::format("unsupported delayed image format {}", cb::image_format_name(selected)));
  const auto& image = **decoded;
  if (wanted == cb::kFormatPng) return cb::encode_png(image.width, image.height, image.pixels);
  if (wanted == cb::kFormatTiff) return cb::encode_tiff(image.width, image.height, image.pixels);
  return fail(ErrorKind::InvalidInput, fmt::format("cannot produce pasteboard type {}", type));
}

void ImagePasteboardProvider::provide_data(platform::Pasteboard&, platform::PasteboardItem& item,
                                           std::string_view type) {
  if (type.empty()) {
    kImageProviderLog.warn("[clip:image] macOS data provider missing requested type");
    return;
  }
  const auto selected = select_image_format(state_.formats, type);
  if (!selected) {
    kImageProviderLog.warn("[clip:image] macOS data provider unsupported type {}", type);
    return;
  }
  kImageProviderLog.info("[clip:image] macOS paste requested type={} offer={} selected_format={} offered={}", type,
            state_.offer_id, cb::image_format_name(*selected), format_codes(state_.formats));
  auto bytes = fetch_offered_image(state_, *selected);
  if (!bytes) {
    kImageProviderLog.warn("[clip:image] macOS failed delayed image request offer={} format={}: {}", state_.offer_id,
              cb::image_format_name(*selected), bytes.error().text);
    return;
  }
  auto converted = convert_image_for_type(std::move(*bytes), *selected, type);
  if (!converted) {
    kImageProviderLog.warn("[clip:image] macOS failed to convert delayed image offer={} format={} type={}: {}", state_.offer_id,
              cb::image_format_name(*selected), type, converted.error().text);
    return;
  }
  const auto size = converted->size();
  if (state_.installs)
    if (const auto format = cb::image_format_of_pasteboard_type(type))
      state_.installs->received_image.add(state_.offer_id, cb::content_hash_image_data(*format, *converted));
  item.set_data(type, std::move(*converted));
  kImageProviderLog.info("[clip:image] macOS provided delayed image offer={} format={} bytes={}", state_.offer_id,
            cb::image_format_name(*selected), size);
}

}  // namespace pondrel::clipboard_engine
