#include <stb_image.h>

#include <algorithm>
#include <memory>
#include <string>

#include "clipboard/image_codec.hpp"
#include "clipboard/le_bytes.hpp"

namespace pondrel::clipboard::detail {

namespace {

// stb reads missing bytes as zeros, so a cut-off bitmap would come out as a
// whole image, mostly black. Uncompressed pixel rows have a known length:
// check that the file holds them all. Layouts stb can't read are refused
// here too: it sets the whole image aside before it looks at the bit depth,
// and takes a compression it doesn't know for none, so a header of a few
// bytes would cost the image's full size, or come out as a black image.
Result<void> check_layout_and_pixel_data(std::span<const std::uint8_t> bmp) {
  constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (bmp.size() < 26) return fail(ErrorKind::InvalidData, "bmp: header cut short");
  const std::uint64_t offset = le_u32_at(bmp, 10);
  const std::uint32_t header = le_u32_at(bmp, 14);
  std::uint64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = kRgb;
  if (header == 12) {
    width = le_u16_at(bmp, 18);
    height = le_u16_at(bmp, 20);
    bits = le_u16_at(bmp, 24);
  } else {
    if (bmp.size() < 34) return fail(ErrorKind::InvalidData, "bmp: header cut short");
    auto h = static_cast<std::int32_t>(le_u32_at(bmp, 22));
    width = static_cast<std::uint32_t>(std::max<std::int32_t>(0, static_cast<std::int32_t>(le_u32_at(bmp, 18))));
    height = h < 0 ? 0 - static_cast<std::int64_t>(h) : h;  // negative: rows top to bottom
    bits = le_u16_at(bmp, 28);
    compression = le_u32_at(bmp, 30);
  }
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
    return fail(ErrorKind::InvalidData, "bmp: unsupported compression " + std::to_string(compression));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail(ErrorKind::InvalidData, "bmp: unsupported bit depth " + std::to_string(bits));
  std::uint64_t row_bits = 0, rows = 0, end = 0;
  if (__builtin_mul_overflow(width, std::uint64_t{bits}, &row_bits) || row_bits > UINT64_MAX - 31)
    return fail(ErrorKind::InvalidData, "bmp: pixel data cut short");
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  if (__builtin_mul_overflow(stride, height, &rows) || __builtin_add_overflow(offset, rows, &end) || end > bmp.size())
    return fail(ErrorKind::InvalidData, "bmp: pixel data cut short");
  return {};
}

}  // namespace

// stb reads every format it knows; only BMP is asked of it here, the other
// formats have their own libraries.
Result<RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || bytes.size() > INT32_MAX)
    return fail(ErrorKind::InvalidData, "bmp: not a BMP file");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &w, &h, &channels))
    return fail(ErrorKind::InvalidData, std::string("bmp: ") + stbi_failure_reason());
  // stb holds the file's own layout before it converts to RGBA.
  const std::uint64_t width = std::max(w, 0), height = std::max(h, 0);
  const std::uint64_t own = rgba_bytes(width, height).value_or(UINT64_MAX);
  if (auto ok = check_decode_size(width, height, own); !ok) return unexpected(ok.error());
  if (auto ok = check_layout_and_pixel_data(bytes); !ok) return unexpected(ok.error());
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) return fail(ErrorKind::InvalidData, std::string("bmp: ") + stbi_failure_reason());
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.pixels.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * 4);
  return out;
}

}  // namespace pondrel::clipboard::detail
