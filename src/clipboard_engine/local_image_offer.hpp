#pragma once
// What this machine keeps of an image it offered to its peers: the formats
// it named, the pasteboard change count it saw, and, for images that are not
// on the pasteboard (a screenshot), the encoded bytes themselves. The bytes
// are shared and never change, so a send can hold them without a copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clipboard/image_format.hpp"

namespace pondrel::clipboard_engine {

// Newer offers push the oldest (smallest id) out beyond this many.
inline constexpr std::size_t kLocalImageOfferLimit = 16;

struct StoredImage {
  clipboard::ImageFormat format = clipboard::kFormatPng;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct LocalImageOffer {
  std::vector<clipboard::ImageFormat> formats;  // ascending, no repeats
  std::optional<std::uint32_t> sequence;        // the pasteboard change count at publication
  std::optional<StoredImage> stored_image;      // sent as it is when its format is asked for
};

}  // namespace pondrel::clipboard_engine
