#include "common/utf8.hpp"

namespace pondrel {

namespace {
// Returns the length of the valid sequence at p, 0 when invalid, or -1 when
// the sequence is a valid beginning cut short by the end of the input.
int sequence_length(const std::uint8_t* p, std::size_t left) {
  std::uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  int len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= left) return -1;
    std::uint8_t b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}
}  // namespace

bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    int n = sequence_length(data + i, size - i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t valid_utf8_prefix(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    int n = sequence_length(data + i, size - i);
    if (n <= 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return i;
}

}  // namespace pondrel
