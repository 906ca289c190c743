#pragma once
// How the image sender reads the bytes of an offered image in one format
// when a peer asks for it: from the pasteboard or the copied image file, at
// request time. The core sets it; until then (and in tests that leave it
// empty) there are no bytes to read and the request is answered with a
// warning only.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clipboard/image_format.hpp"
#include "common/error.hpp"

namespace pondrel::clipboard_engine {

// The bytes, a read error, or nothing when the format is not to be had.
using ImageCapture = std::function<Result<std::optional<std::vector<std::uint8_t>>>(clipboard::ImageFormat)>;

}  // namespace pondrel::clipboard_engine
