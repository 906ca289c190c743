#include "mac/clipboard/backend.hpp"

#include "clipboard/image_codec.hpp"
#include "common/log.hpp"

namespace pondrel::mac::clipboard {

namespace {
const log::Logger kBackendLog("pondrel::clipboard");
}

Result<PasteboardBackend> open_pasteboard_backend() {
  auto board = platform::general_pasteboard();
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  return PasteboardBackend{std::move(board)};
}

Result<void> backend_write_text(const PasteboardBackend& backend, std::string_view text) {
  auto written = backend_write_utf8(backend, std::vector<std::uint8_t>(text.begin(), text.end()));
  if (!written) return unexpected(written.error());
  return {};
}

Result<std::int64_t> backend_write_utf8(const PasteboardBackend& backend, std::vector<std::uint8_t> utf8) {
  platform::PasteboardItem item;
  item.set_data(platform::kPasteboardTypeString, std::move(utf8));
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  return backend.pasteboard->clear_and_write(std::move(items));
}

Result<std::int64_t> backend_write_image(const PasteboardBackend& backend, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba) {
  // The encoder checks the pixel count before it reads a byte.
  auto tiff = pondrel::clipboard::encode_tiff(width, height, rgba);
  if (!tiff) return unexpected(tiff.error());
  platform::PasteboardItem item;
  item.set_data("public.tiff", std::move(*tiff));
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  return backend.pasteboard->clear_and_write(std::move(items));
}

std::optional<LockedBackend> ensure_backend(BackendSlot& slot, bool report) {
  std::unique_lock lock(slot.mutex);
  if (!slot.backend) {
    auto opened = open_pasteboard_backend();
    if (!opened) {
      if (report) kBackendLog.warn("[clip:poll] clipboard backend still unavailable: {}", opened.error().text);
      return std::nullopt;
    }
    slot.backend = std::move(*opened);
    kBackendLog.info("[clip:poll] clipboard backend opened after retry");
  }
  return LockedBackend{std::move(lock), *slot.backend};
}

}  // namespace pondrel::mac::clipboard
