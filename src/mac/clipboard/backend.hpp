#pragma once
// The pasteboard backend: the handle the clipboard keeps while the general
// pasteboard can be opened, with the text and image writes that replace the
// pasteboard's contents.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::mac::clipboard {

struct PasteboardBackend {
  std::shared_ptr<platform::Pasteboard> pasteboard;
};

Result<PasteboardBackend> open_pasteboard_backend();

// Clears the pasteboard, then writes the text as the string type. The
// second form takes UTF-8 bytes the caller has checked and hands the buffer
// on rather than copying it.
Result<void> backend_write_text(const PasteboardBackend& backend, std::string_view text);
// Gives the pasteboard's change count after the write.
Result<std::int64_t> backend_write_utf8(const PasteboardBackend& backend, std::vector<std::uint8_t> utf8);

// The fallback image write: the pixels as an image object (TIFF on the
// pasteboard) replace the contents; gives the change count after the write.
// Fails without reading past the pixels when there are fewer than
// width * height * 4.
Result<std::int64_t> backend_write_image(const PasteboardBackend& backend, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba);

// The shared, lazily opened backend.
struct BackendSlot {
  std::mutex mutex;
  std::optional<PasteboardBackend> backend;  // guarded by mutex
};

struct LockedBackend {
  std::unique_lock<std::mutex> lock;
  PasteboardBackend& backend;
};

// The backend, opened now when it was not yet; nothing while it cannot be.
// With `report`, a failure to open is logged.
std::optional<LockedBackend> ensure_backend(BackendSlot& slot, bool report);

}  // namespace pondrel::mac::clipboard
