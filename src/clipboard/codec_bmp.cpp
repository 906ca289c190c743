#include <stb_image.h>

#include <memory>

#include "clipboard/image_codec.hpp"

namespace pondrel::clipboard::detail {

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
  std::uint64_t own = std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0)) * 4;
  if (auto ok = check_decode_size(std::max(w, 0), std::max(h, 0), own); !ok) return unexpected(ok.error());
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) return fail(ErrorKind::InvalidData, std::string("bmp: ") + stbi_failure_reason());
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.pixels.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * 4);
  return out;
}

}  // namespace pondrel::clipboard::detail
