#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pondrel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(const std::uint8_t* data, std::size_t size);
inline bool is_valid_utf8(std::string_view s) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Length of the longest prefix of data that ends on a character boundary and
// is valid so far (an incomplete trailing sequence is left out).
std::size_t valid_utf8_prefix(const std::uint8_t* data, std::size_t size);

}  // namespace pondrel
