#pragma once
// FNV-1a, 64-bit: the layout's and the clipboard's cheap content checksum.
// The same value however the bytes are split across updates. Large runs
// (a whole clipboard text, its chunks as they arrive) take a block form
// that gives the very same value several times faster than the byte loop,
// whose multiply chain costs four cycles a byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pondrel {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ULL;

// The definition, a byte at a time.
constexpr std::uint64_t fnv1a_64_bytewise(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  for (auto b : bytes) {
    h ^= b;
    h *= kFnv64Prime;
  }
  return h;
}

// The same value; whole blocks with the machine's wide vectors where it has them.
std::uint64_t fnv1a_64_update_blocks(std::uint64_t h, const std::uint8_t* data, std::size_t size);

constexpr std::uint64_t fnv1a_64_update(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  if consteval {
    return fnv1a_64_bytewise(h, bytes);
  } else {
    return fnv1a_64_update_blocks(h, bytes.data(), bytes.size());
  }
}
constexpr std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  return fnv1a_64_update(kFnv64Offset, bytes);
}
inline std::uint64_t fnv1a_64(std::string_view s) {
  return fnv1a_64(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace pondrel
