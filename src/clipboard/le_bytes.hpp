#pragma once
// Little-endian fields of bitmap headers; the caller checks the length.
#include <cstdint>
#include <span>

namespace pondrel::clipboard {

inline std::uint16_t le_u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t le_u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace pondrel::clipboard
