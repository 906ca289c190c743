#pragma once
// Tiny images of every format the clipboard reads, made here with the codec
// libraries (or by hand for BMP) so no image file is checked in.
#include <cstdint>
#include <vector>

namespace pondrel::clipboard::testing {

using Bytes = std::vector<std::uint8_t>;

// A 4x3 RGBA pattern: every pixel a different colour, the last one half
// transparent.
constexpr std::uint32_t kPatternWidth = 4, kPatternHeight = 3;
Bytes pattern_rgba();

// A PNG of its own size and shade, so each copy of one is a new image.
Bytes shaded_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade);

Bytes make_jpeg(std::uint32_t width, std::uint32_t height, const Bytes& rgb, bool gray = false,
                bool progressive = false);
// One frame with a four-colour palette; index 3 is transparent.
Bytes make_gif(std::uint32_t width, std::uint32_t height, const Bytes& indices, bool interlaced = false);
extern const std::uint8_t kGifPalette[4][3];
// Bottom-up 24-bit BMP (rows padded to 4 bytes).
Bytes make_bmp24(std::uint32_t width, std::uint32_t height, const Bytes& rgb);
// A raw bitmap (no file header): 40-byte header, 8 bits per pixel, a palette
// of `colours` entries (0 = the full 256), bottom-up.
Bytes make_dib8(std::uint32_t width, std::uint32_t height, const Bytes& indices, const Bytes& palette_rgb,
                std::uint32_t colours_used);

// Rewrites the size fields of an encoded file, to make one that claims a
// huge image without holding it.
Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height);
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height);
Bytes with_tiff_size(Bytes tiff, std::uint32_t width, std::uint32_t height);
Bytes gif_header_only(std::uint16_t width, std::uint16_t height);
Bytes bmp_header_only(std::int32_t width, std::int32_t height);

}  // namespace pondrel::clipboard::testing
