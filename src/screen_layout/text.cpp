#include "screen_layout/text.hpp"

#include <cstdint>

namespace pondrel::screen_layout {

namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the character starting at text[i]; len is its byte length. The
// text may be arbitrary bytes, so anything malformed counts as one byte that
// is not white space.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  auto b0 = static_cast<std::uint8_t>(text[i]);
  std::size_t need = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (need == 0 || i + need > text.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = need == 1 ? b0 : need == 2 ? (b0 & 0x1F) : need == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < need; ++k) {
    auto b = static_cast<std::uint8_t>(text[i + k]);
    if ((b >> 6) != 0x2) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  len = need;
  return c;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 1;
    if (!is_white_space(decode_at(text, start, len))) break;
    start += len;
  }
  // Scan forward once more to find where the last non-white character ends.
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    std::size_t len = 1;
    bool white = is_white_space(decode_at(text, i, len));
    i += len;
    if (!white) end = i;
  }
  return text.substr(start, end - start);
}

}  // namespace pondrel::screen_layout
