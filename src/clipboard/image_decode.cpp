#include <fmt/format.h>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard {

namespace detail {

std::optional<std::uint64_t> rgba_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t extra) {
  std::uint64_t pixels = 0, bytes = 0, total = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes) ||
      __builtin_add_overflow(bytes, extra, &total))
    return std::nullopt;
  return total;
}

Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t extra) {
  if (width == 0 || height == 0) return fail(ErrorKind::InvalidData, "image has no pixels");
  // A header may claim anything up to 2^32 on each side: the product is
  // checked, since a wrapped one would pass the limit and leave a buffer too
  // small for the rows the decoder then writes.
  const auto needed = rgba_bytes(width, height, extra);
  if (width > UINT32_MAX || height > UINT32_MAX || !needed || *needed > kImageDecodeLimit)
    return fail(ErrorKind::InvalidData,
                fmt::format("image {}x{} exceeds the decode limit of {} bytes", width, height, kImageDecodeLimit));
  return {};
}

Result<void> check_rgba_size(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  auto expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected)
    return fail(ErrorKind::InvalidData,
                fmt::format("invalid RGBA image payload: expected {} bytes, got {}", expected, rgba.size()));
  return {};
}

}  // namespace detail

Result<RgbaImage> decode_image_bytes(ImageFileFormat format, std::span<const std::uint8_t> bytes) {
  using Decoder = Result<RgbaImage> (*)(std::span<const std::uint8_t>);
  static constexpr Decoder decoders[] = {detail::decode_png, detail::decode_jpeg, detail::decode_gif,
                                         detail::decode_tiff, detail::decode_bmp};
  return decoders[static_cast<std::size_t>(format)](bytes);
}

Result<std::optional<RgbaImage>> decode_image_data(ImageFormat format, std::span<const std::uint8_t> bytes) {
  std::optional<ImageFileFormat> file_format;
  std::optional<std::vector<std::uint8_t>> bmp;
  switch (format) {
    case kFormatPng: file_format = ImageFileFormat::Png; break;
    case kFormatJpeg: file_format = ImageFileFormat::Jpeg; break;
    case kFormatTiff: file_format = ImageFileFormat::Tiff; break;
    case kFormatGif: file_format = ImageFileFormat::Gif; break;
    case kFormatDib:
      bmp = bmp_file_from_dib(bytes);
      if (!bmp) return std::optional<RgbaImage>();
      file_format = ImageFileFormat::Bmp;
      bytes = *bmp;
      break;
    default: return std::optional<RgbaImage>();
  }
  auto image = decode_image_bytes(*file_format, bytes);
  if (!image) return unexpected(std::move(image.error()));
  return std::optional<RgbaImage>(std::move(*image));
}

}  // namespace pondrel::clipboard
