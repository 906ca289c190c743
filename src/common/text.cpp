#include "common/text.hpp"

#include "common/utf8.hpp"

namespace pondrel {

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

namespace {

bool is_white_unit(const Utf8Unit& u) { return u.code_point && is_white_space(*u.code_point); }

std::string_view trim_white_space_end(std::string_view text) {
  // Walked forwards: only a forward walk cuts ill-formed bytes the same way
  // every time, so a multi-byte space at the end is seen whole.
  std::size_t kept_end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Unit u = next_utf8_unit(text, i);
    i += u.length;
    if (!is_white_unit(u)) kept_end = i;
  }
  return text.substr(0, kept_end);
}

}  // namespace

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Unit u = next_utf8_unit(text, begin);
    if (!is_white_unit(u)) break;
    begin += u.length;
  }
  return text.substr(begin);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
  const auto begin = text.find_first_not_of(kAsciiSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kAsciiSpace) - begin + 1);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lossy_trimmed_text(std::string_view bytes) {
  return std::string(trim_white_space(utf8_lossy(bytes)));
}

std::string lossy_ascii_trimmed_text(std::string_view bytes) {
  return std::string(trim_ascii_space(utf8_lossy(bytes)));
}

}  // namespace pondrel
