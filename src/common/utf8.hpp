#pragma once
// UTF-8 as every text of the system is read: strict validity (no overlong
// forms, no surrogates, nothing above U+10FFFF), one decoder that walks a
// text of arbitrary bytes, and the one lossy conversion for bytes that are
// meant as text but may not be UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pondrel {

bool is_valid_utf8(const std::uint8_t* data, std::size_t size);
inline bool is_valid_utf8(std::string_view s) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Length of the longest prefix of data that ends on a character boundary and
// is valid so far (an incomplete trailing sequence is left out).
std::size_t valid_utf8_prefix(const std::uint8_t* data, std::size_t size);

// One step through a text of arbitrary bytes: a character and its length,
// or, where the bytes are not UTF-8, the one maximal ill-formed piece (a
// lone byte, or a valid beginning cut short) with no code point, so nothing
// it stands for is mistaken for a character.
struct Utf8Unit {
  std::size_t length = 1;
  std::optional<char32_t> code_point;
};
// at < text.size().
Utf8Unit next_utf8_unit(std::string_view text, std::size_t at);

// The longest head of text of at most max_bytes that cuts no unit of
// next_utf8_unit in two.
std::string_view utf8_head(std::string_view text, std::size_t max_bytes);

// The bytes as UTF-8 text, each ill-formed piece (as next_utf8_unit cuts
// it) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pondrel
