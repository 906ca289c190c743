#pragma once
// FNV-1a, 64-bit: the layout's and the clipboard's cheap content checksum.
#include <cstdint>
#include <span>
#include <string_view>

namespace pondrel {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a_64_update(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  for (auto b : bytes) {
    h ^= b;
    h *= kFnv64Prime;
  }
  return h;
}
constexpr std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  return fnv1a_64_update(kFnv64Offset, bytes);
}
inline std::uint64_t fnv1a_64(std::string_view s) {
  return fnv1a_64(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace pondrel
