#pragma once
// Image decoding and encoding from and to memory. Every decoder yields 8-bit
// RGBA, rows top to bottom, and refuses an image whose decoding would need
// more than kImageDecodeLimit bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clipboard/image_format.hpp"
#include "common/error.hpp"

namespace pondrel::clipboard {

inline constexpr std::size_t kImageDecodeLimit = 512u * 1024 * 1024;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// The file formats the decoders read; a raw bitmap is read as BMP once it has
// its file header.
enum class ImageFileFormat { Png, Jpeg, Gif, Tiff, Bmp };

Result<RgbaImage> decode_image_bytes(ImageFileFormat format, std::span<const std::uint8_t> bytes);

// Codes 1 to 4 as their file formats; 5 (a raw bitmap) gets a BMP file header
// first. Nothing for other codes and for a bitmap header that does not say
// where its pixels start.
Result<std::optional<RgbaImage>> decode_image_data(ImageFormat format, std::span<const std::uint8_t> bytes);

// A raw bitmap with the 14-byte BMP file header in front; nothing when its
// header is too short or its pixel data would start beyond the data.
std::optional<std::vector<std::uint8_t>> bmp_file_from_dib(std::span<const std::uint8_t> dib);

// 8-bit RGBA, fast compression, adaptive row filter.
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);
// 8-bit RGBA, unassociated alpha.
Result<std::vector<std::uint8_t>> encode_tiff(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba);

namespace detail {
// width * height * 4 + extra, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> rgba_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t extra = 0);
// Fails unless width and height are positive and `extra` bytes besides the
// RGBA result fit in the limit.
Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t extra = 0);
// Fails unless rgba holds exactly width * height * 4 bytes.
Result<void> check_rgba_size(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_gif(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_tiff(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes);
}  // namespace detail

}  // namespace pondrel::clipboard
