#include <fmt/format.h>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard {

namespace detail {

Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t extra) {
  if (width == 0 || height == 0) return fail(ErrorKind::InvalidData, "image has no pixels");
  // Both fit in 32 bits for every format read here, so this cannot overflow.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height * 4 + extra > kImageDecodeLimit)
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
