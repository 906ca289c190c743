#pragma once
// Puts decoded image pixels on the pasteboard as PNG and TIFF.
#include <cstdint>
#include <span>

#include "clipboard/echo.hpp"
#include "common/error.hpp"
#include "mac/clipboard/backend.hpp"

namespace pondrel::mac::clipboard {

// One item carrying the PNG under every PNG type name and the TIFF under
// every TIFF type name, replacing the contents.
Result<void> write_rgba_image_native(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Remembers the image as remote content first, writes it natively, and falls back
// to the backend's image write; failures are logged, not returned.
void write_rgba_image(pondrel::clipboard::RemoteEcho& echo, BackendSlot& backend, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> rgba);

}  // namespace pondrel::mac::clipboard
