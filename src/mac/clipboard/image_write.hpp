#pragma once
// Puts decoded image pixels on the pasteboard as PNG and TIFF.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "clipboard/echo.hpp"
#include "common/error.hpp"
#include "mac/clipboard/backend.hpp"
#include "mac/clipboard/last_look.hpp"

namespace pondrel::mac::clipboard {

// One item carrying the PNG under every PNG type name and the TIFF under
// every TIFF type name, replacing the contents, as a peer's content is
// written (last_look.hpp; `go_ahead` has the last word before the write).
// `data`, when given, gets the content_hash_image_data of the PNG and the
// TIFF once they are written.
Result<PeerWriteDone> write_rgba_image_native(LastLook& look, const std::function<bool()>& go_ahead,
                                              std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba,
                                              std::vector<std::uint64_t>* data = nullptr);

// A peer's image as it went on: the number remember_remote_content gave it,
// and the signatures of the image data written (content_hash_image_data;
// none for the fallback's), by which a copy of that very image is known.
struct WrittenImage {
  std::uint64_t remembered = 0;
  std::vector<std::uint64_t> data;
};

// Writes a peer's image natively, and falls back to the backend's image
// write; the image is remembered as remote content just before it goes on.
// Nothing is written while the pasteboard changed since the last look; a
// native write cut short after its clear leaves the fallback free to write
// (the moved count is this process's). Failures are logged; nothing is
// returned unless the image went on.
std::optional<WrittenImage> write_rgba_image(pondrel::clipboard::RemoteEcho& echo, BackendSlot& backend,
                                             LastLook& look, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);

}  // namespace pondrel::mac::clipboard
