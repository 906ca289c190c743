#include "common/printable.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace pondrel {

namespace {

void escape_byte(std::uint8_t b, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
  }
}

// Characters that act rather than show: the C1 controls (U+0080 to U+009F,
// C2 80 to C2 9F), the bidirectional marks, embeddings, overrides and
// isolates, which turn the rest of a line around on screen (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), and the line and
// paragraph separators, which break it (U+2028, U+2029). `p` holds a valid
// character of `n` bytes.
bool is_hidden_control(const std::uint8_t* p, std::size_t n) {
  if (n == 2) return (p[0] == 0xC2 && p[1] <= 0x9F) || (p[0] == 0xD8 && p[1] == 0x9C);
  if (n != 3 || p[0] != 0xE2) return false;
  if (p[1] == 0x80) return p[2] == 0x8E || p[2] == 0x8F || (p[2] >= 0xA8 && p[2] <= 0xAE);
  return p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9;
}

// Length of the UTF-8 character at p when it is a valid one, else 0.
std::size_t utf8_char_length(const std::uint8_t* p, std::size_t left) {
  const std::size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
  return n <= left && is_valid_utf8(p, n) ? n : 0;
}

std::string escape(std::string_view text, bool keep_newlines) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      if ((b < 0x20 || b == 0x7F) && !(keep_newlines && b == '\n'))
        escape_byte(b, out);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_length(p + i, size - i);
    if (n == 0) {
      escape_byte(b, out);
      ++i;
      continue;
    }
    if (is_hidden_control(p + i, n)) {
      for (std::size_t k = 0; k < n; ++k) escape_byte(p[i + k], out);
      i += n;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return escape(text, false); }

std::string printable_keeping_newlines(std::string_view text) { return escape(text, true); }

}  // namespace pondrel
