// Image bytes come from peers: every decoder, and the raw-bitmap header
// reading in front of the BMP one, must take anything without harm. The first
// byte picks the format code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "clipboard/image_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto format = static_cast<pondrel::clipboard::ImageFormat>(data[0] % 6);
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  auto image = pondrel::clipboard::decode_image_data(format, bytes);
  if (image && *image && (*image)->pixels.size() != std::size_t{(*image)->width} * (*image)->height * 4)
    __builtin_trap();
  return 0;
}
