// A raw bitmap on the pasteboard is a BMP file without its 14-byte file
// header; the header's one non-trivial field is where the pixels start, which
// has to be worked out from the bitmap's own header.
#include "clipboard/image_codec.hpp"
#include "clipboard/le_bytes.hpp"

namespace pondrel::clipboard {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitFields = 3;       // three colour masks follow a 40-byte header
constexpr std::uint32_t kAlphaBitFields = 6;  // four masks follow

std::optional<std::uint64_t> pixel_data_offset(std::span<const std::uint8_t> dib) {
  if (dib.size() < 4) return std::nullopt;
  std::uint32_t header = le_u32_at(dib, 0);
  if (header == kCoreHeaderSize) {
    if (dib.size() < kCoreHeaderSize) return std::nullopt;
    std::uint16_t bits = le_u16_at(dib, 10);
    return bits < 9 ? kCoreHeaderSize + 3 * (std::uint64_t{1} << bits) : kCoreHeaderSize;
  }
  if (header < kInfoHeaderSize || header > dib.size()) return std::nullopt;
  std::uint32_t compression = le_u32_at(dib, 16);
  std::uint64_t colours = le_u32_at(dib, 32);
  std::uint16_t bits = le_u16_at(dib, 14);
  if (colours == 0) colours = bits <= 8 ? std::uint64_t{1} << bits : 0;
  std::uint64_t before_table = header;
  if (header == kInfoHeaderSize) {
    if (compression == kBitFields) before_table = 52;
    if (compression == kAlphaBitFields) before_table = 56;
  }
  return before_table + 4 * colours;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> bmp_file_from_dib(std::span<const std::uint8_t> dib) {
  constexpr std::uint32_t kFileHeaderSize = 14;
  auto offset = pixel_data_offset(dib);
  if (!offset || *offset > dib.size() || dib.size() > UINT32_MAX - kFileHeaderSize) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(kFileHeaderSize + dib.size());
  out.push_back('B');
  out.push_back('M');
  put_u32(out, static_cast<std::uint32_t>(dib.size() + kFileHeaderSize));
  put_u32(out, 0);  // two reserved u16
  put_u32(out, static_cast<std::uint32_t>(kFileHeaderSize + *offset));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace pondrel::clipboard
