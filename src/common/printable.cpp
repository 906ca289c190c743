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
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = n == 2 && b == 0xC2 && p[i + 1] <= 0x9F;
    if (n == 0 || c1) {
      for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k) escape_byte(p[i + k], out);
      i += c1 ? 2 : 1;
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
