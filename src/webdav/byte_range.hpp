#pragma once
// A Range header's one byte range, and what it comes to on a file of a
// given size. Pure: the server's request parsing and its GET share it, and
// tests check it without a socket.
//
// What a caller may rely on: a resolved range always lies inside the file
// (first <= last < size, length = last - first + 1), except the whole of an
// empty file, (0, 0, 0); nothing means the range cannot be satisfied.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pondrel::webdav {

struct StartEnd {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
  bool operator==(const StartEnd&) const = default;
};

struct Suffix {
  std::uint64_t length = 0;
  bool operator==(const Suffix&) const = default;
};

using ByteRange = std::variant<StartEnd, Suffix>;

struct ResolvedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length = 0;
  bool operator==(const ResolvedRange&) const = default;
};

// The value after "bytes=" of a single range; nothing for anything else (a
// list of ranges, another unit, a zero-length suffix, a bad number).
std::optional<ByteRange> parse_range_value(std::string_view value);

std::optional<ResolvedRange> resolve_byte_range(std::uint64_t size, const std::optional<ByteRange>& range);

// The logs' form: "Some(StartEnd { start: 5, end: Some(9) })", "None".
std::string range_debug_text(const std::optional<ByteRange>& range);

}  // namespace pondrel::webdav
