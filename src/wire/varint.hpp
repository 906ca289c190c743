#pragma once
// LEB128 integers of the peer wire (7 bits per byte, lowest group first)
// and the zigzag form of signed values. The frame length uses them too.
#include <cstddef>
#include <cstdint>

namespace pondrel::wire {

// Writes v in shortest form into out (room for 10 bytes); gives the length.
inline std::size_t put_varint(std::uint64_t v, std::uint8_t* out) {
  std::size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(v);
  return n;
}

// Computed on unsigned values so that no shift or negation can overflow.
inline std::uint32_t zigzag_encode(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  return (u << 1) ^ (v < 0 ? 0xFFFFFFFFu : 0u);
}
inline std::int32_t zigzag_decode(std::uint32_t u) {
  return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

enum class VarintRead { Ok, NeedMore, Refused };

// Reads an unsigned LEB128 value of at most MaxBytes bytes from [p, end).
// The last allowed byte must not carry the high bit; value bits beyond the
// type's width are dropped. NeedMore when the input ends inside the value.
template <class U, std::size_t MaxBytes>
VarintRead read_varint(const std::uint8_t* p, const std::uint8_t* end, U& value, std::size_t& used) {
  U v = 0;
  for (std::size_t i = 0; i < MaxBytes; ++i) {
    if (p + i == end) return VarintRead::NeedMore;
    std::uint8_t b = p[i];
    v |= static_cast<U>(static_cast<U>(b & 0x7F) << (7 * i));
    if ((b & 0x80) == 0) {
      value = v;
      used = i + 1;
      return VarintRead::Ok;
    }
  }
  return VarintRead::Refused;
}

}  // namespace pondrel::wire
