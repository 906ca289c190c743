#pragma once
// The bytes of a copied image in one requested format, read when a peer
// asks for them rather than at copy time: from the pasteboard's data for
// that format, else from a copied image file of that format. Runs on the
// image sender's thread; the pasteboard may have changed since the offer,
// which the caller checks beforehand.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "clipboard/image_format.hpp"
#include "common/error.hpp"

namespace pondrel::mac::clipboard {

// The pasteboard types read for a format, in order: its own names, and for
// a raw bitmap those of PNG then TIFF (what an application copying a bitmap
// leaves). Empty for other codes.
std::vector<std::string_view> capture_types(pondrel::clipboard::ImageFormat format);

// The image bytes, a read error, or nothing when neither the pasteboard nor
// a copied file has the format. A copied file is read only when it is a
// regular file (links followed) of at most the decode limit: nothing larger
// could be decoded by a peer.
Result<std::optional<std::vector<std::uint8_t>>> capture_image_data(pondrel::clipboard::ImageFormat format);

}  // namespace pondrel::mac::clipboard
