#include "common/utf8.hpp"

#include <cstring>

namespace pondrel {

namespace {

// The range the second byte of a sequence must lie in; later bytes are
// always 0x80..0xBF. Narrower second-byte ranges rule out overlong forms,
// surrogates and code points above U+10FFFF.
struct Lead {
  std::size_t length = 0;  // 0: the byte starts no sequence
  std::uint8_t lo = 0x80, hi = 0xBF;
};

Lead lead_of(std::uint8_t b0) {
  if (b0 < 0x80) return {1};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};
  if (b0 >= 0xE1 && b0 <= 0xEF) return {3};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};
  if (b0 == 0xF4) return {4, 0x80, 0x8F};
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4};
  return {};
}

// A whole valid sequence, or the ill-formed piece to step over: a byte that
// starts no sequence, or a valid beginning up to the byte that breaks it or
// the end of the input.
struct Step {
  std::size_t length;
  bool complete;
  char32_t code_point;  // when complete
};

Step step_at(const std::uint8_t* p, std::size_t left) {
  const Lead lead = lead_of(p[0]);
  if (lead.length == 0) return {1, false, 0};
  if (lead.length == 1) return {1, true, p[0]};
  char32_t c = p[0] & (0x7F >> lead.length);
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= left) return {i, false, 0};
    const std::uint8_t b = p[i];
    const bool fits = i == 1 ? (b >= lead.lo && b <= lead.hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {i, false, 0};
    c = (c << 6) | (b & 0x3F);
  }
  return {lead.length, true, c};
}

}  // namespace

bool is_valid_utf8(const std::uint8_t* data, std::size_t size) { return valid_utf8_prefix(data, size) == size; }

std::size_t valid_utf8_prefix(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (data[i] < 0x80) {
      // Runs of ASCII, the bulk of most texts, a word at a time.
      for (++i; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        if (w & 0x8080808080808080ULL) break;
      }
      while (i < size && data[i] < 0x80) ++i;
      continue;
    }
    // Two-byte characters, common in Latin and Cyrillic text, without the
    // general step.
    if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    const Step s = step_at(data + i, size - i);
    if (!s.complete) return i;
    i += s.length;
  }
  return i;
}

Utf8Unit next_utf8_unit(std::string_view text, std::size_t at) {
  const Step s = step_at(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
  if (!s.complete) return {s.length, std::nullopt};
  return {s.length, s.code_point};
}

std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = at + next_utf8_unit(text, at).length;
    if (next > max_bytes) break;
    at = next;
  }
  return text.substr(0, at);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Unit u = next_utf8_unit(bytes, i);
    if (u.code_point)
      out.append(bytes.substr(i, u.length));
    else
      out.append("\xEF\xBF\xBD");
    i += u.length;
  }
  return out;
}

}  // namespace pondrel
