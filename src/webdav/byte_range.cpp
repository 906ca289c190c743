#include "webdav/byte_range.hpp"

#include <charconv>

#include <fmt/format.h>

#include "common/text.hpp"

namespace pondrel::webdav {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> parse_range_value(std::string_view value) {
  value = trim_ascii_space(value);
  constexpr std::string_view kPrefix = "bytes=";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = trim_ascii_space(value.substr(0, dash));
  const auto second = trim_ascii_space(value.substr(dash + 1));
  if (!first.empty()) {
    auto start = parse_u64(first);
    if (!start) return std::nullopt;
    if (second.empty()) return StartEnd{*start, std::nullopt};
    auto end = parse_u64(second);
    if (!end) return std::nullopt;
    return StartEnd{*start, *end};
  }
  auto length = parse_u64(second);
  if (!length || *length == 0) return std::nullopt;
  return Suffix{*length};
}

std::optional<ResolvedRange> resolve_byte_range(std::uint64_t size, const std::optional<ByteRange>& range) {
  if (!range) {
    if (size == 0) return ResolvedRange{0, 0, 0};
    return ResolvedRange{0, size - 1, size};
  }
  if (size == 0) return std::nullopt;
  if (const auto* s = std::get_if<Suffix>(&*range)) {
    const std::uint64_t first = s->length > size ? 0 : size - s->length;
    return ResolvedRange{first, size - 1, size - first};
  }
  const auto& r = std::get<StartEnd>(*range);
  if (r.start >= size) return std::nullopt;
  const std::uint64_t last = r.end ? std::min(*r.end, size - 1) : size - 1;
  if (last < r.start) return std::nullopt;
  return ResolvedRange{r.start, last, last - r.start + 1};
}

std::string range_debug_text(const std::optional<ByteRange>& range) {
  if (!range) return "None";
  if (const auto* s = std::get_if<Suffix>(&*range)) return fmt::format("Some(Suffix {{ length: {} }})", s->length);
  const auto& r = std::get<StartEnd>(*range);
  return fmt::format("Some(StartEnd {{ start: {}, end: {} }})", r.start,
                     r.end ? fmt::format("Some({})", *r.end) : std::string("None"));
}

}  // namespace pondrel::webdav
