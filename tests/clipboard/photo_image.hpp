#pragma once
// A photo-sized (3840x2160) opaque image of gradients with noise, so it
// compresses about as a photo does: for the tests and benchmarks that move
// a large image between desks.
#include <cstddef>
#include <cstdint>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard::testing {

inline RgbaImage photo_like_image() {
  RgbaImage img{3840, 2160, {}};
  img.pixels.resize(std::size_t{img.width} * img.height * 4);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    noise = noise * 1103515245 + 12345;
    const auto x = (i / 4) % img.width, y = (i / 4) / img.width;
    img.pixels[i] = static_cast<std::uint8_t>(x / 16 + (noise >> 28));
    img.pixels[i + 1] = static_cast<std::uint8_t>(y / 9 + (noise >> 29));
    img.pixels[i + 2] = static_cast<std::uint8_t>((x + y) / 24);
    img.pixels[i + 3] = 255;
  }
  return img;
}

}  // namespace pondrel::clipboard::testing
