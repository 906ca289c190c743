#pragma once
// Puts decoded image pixels on the pasteboard as PNG and TIFF.
#include <cstdint>
#include <functional>
#include <span>

#include "clipboard/echo.hpp"
#include "common/error.hpp"
#include "mac/clipboard/backend.hpp"
#include "mac/clipboard/last_look.hpp"

namespace pondrel::mac::clipboard {

// One item carrying the PNG under every PNG type name and the TIFF under
// every TIFF type name, replacing the contents, as a peer's content is
// written (last_look.hpp; `go_ahead` has the last word before the write).
Result<PeerWriteDone> write_rgba_image_native(LastLook& look, const std::function<bool()>& go_ahead,
                                              std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba);

// Writes a peer's image natively, and falls back to the backend's image
// write; the image is remembered as remote content just before it goes on.
// Nothing is written while the pasteboard changed since the last look.
// Failures are logged, not returned.
void write_rgba_image(pondrel::clipboard::RemoteEcho& echo, BackendSlot& backend, LastLook& look, std::uint32_t width,
                      std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace pondrel::mac::clipboard
