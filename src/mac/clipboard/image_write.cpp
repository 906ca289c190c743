#include "mac/clipboard/image_write.hpp"

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "common/log.hpp"

namespace pondrel::mac::clipboard {

namespace {
const log::Logger kImageWriteLog("pondrel::clipboard::platform");
}

Result<PeerWriteDone> write_rgba_image_native(LastLook& look, const std::function<bool()>& go_ahead,
                                              std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba, std::vector<std::uint64_t>* data) {
  if (auto ok = pondrel::clipboard::detail::check_rgba_size(width, height, rgba); !ok) return unexpected(ok.error());
  auto png = pondrel::clipboard::encode_png(width, height, rgba);
  if (!png) return unexpected(png.error());
  auto tiff = pondrel::clipboard::encode_tiff(width, height, rgba);
  if (!tiff) return unexpected(tiff.error());
  auto board = platform::general_pasteboard();
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  namespace cb = pondrel::clipboard;
  const std::uint64_t png_data = cb::content_hash_image_data(cb::kFormatPng, *png);
  const std::uint64_t tiff_data = cb::content_hash_image_data(cb::kFormatTiff, *tiff);
  platform::PasteboardItem item;
  for (auto type : cb::image_type_names(cb::kFormatPng)) item.set_data(type, *png);
  for (auto type : cb::image_type_names(cb::kFormatTiff)) item.set_data(type, *tiff);
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  auto done = write_peer_items(*board, look, "image", go_ahead, std::move(items));
  if (!done) return fail(ErrorKind::Other, "NSPasteboard refused image data");
  if (done->outcome == PeerWrite::Written) {
    kImageWriteLog.info("Clipboard image set via native platform clipboard: {}x{} ({} bytes)", width, height,
                        rgba.size());
    if (data) *data = {png_data, tiff_data};
  }
  return done;
}

std::optional<WrittenImage> write_rgba_image(pondrel::clipboard::RemoteEcho& echo, BackendSlot& backend,
                                             LastLook& look, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
  const std::uint64_t hash = pondrel::clipboard::content_hash_image_pixels(width, height, rgba);
  WrittenImage written;
  const auto remember = [&] {
    written.remembered = pondrel::clipboard::remember_remote_content(echo, hash);
    return true;
  };
  auto native = write_rgba_image_native(look, remember, width, height, rgba, &written.data);
  if (native) {
    if (native->outcome != PeerWrite::Written) return std::nullopt;
    return written;
  }
  if (native.error().kind != ErrorKind::Unsupported)
    kImageWriteLog.warn("native clipboard image write failed, using the fallback writer: {}", native.error().text);
  auto locked = ensure_backend(backend, false);
  if (!locked) return std::nullopt;
  auto done = write_peer_content(*locked->backend.pasteboard, look, "image", remember,
                                 [&] { return backend_write_image(locked->backend, width, height, rgba); });
  if (!done) {
    kImageWriteLog.warn("Failed to set clipboard image");
    return std::nullopt;
  }
  if (done->outcome != PeerWrite::Written) return std::nullopt;
  written.data.clear();
  return written;
}

}  // namespace pondrel::mac::clipboard
