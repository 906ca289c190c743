#pragma once
// One request's head as the server reads it: method, target, Depth, Range
// and how long a body follows. Pure, so it is tested (and fuzzed under the
// sanitizers) without a socket; the socket side only decides how many
// bytes of head it will read at all.
//
// What a caller may rely on: parse_request_head never reads past the text
// it is given, and the head it returns has a method (ASCII upper case) and
// a target ("/" when the request line had none). The volume key of a target
// is only ever derived below the server's secret prefix.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "webdav/byte_range.hpp"

namespace pondrel::webdav {

struct RequestHead {
  std::string method;
  std::string target = "/";
  std::string depth = "infinity";
  std::optional<ByteRange> range;
  // A Range header that was there while ranges are turned off.
  std::optional<std::string> ignored_range;
  std::uint64_t content_length = 0;
  bool chunked = false;
};

// Where the head ends: the index just past its blank line (CR LF or LF
// endings), or nothing when the text holds no blank line yet.
std::optional<std::size_t> find_head_end(std::string_view text);

// An empty text (the peer closed before a request line) is NotFound; a
// request line without a method, a Content-Length that is not a decimal
// number, or two that differ, is InvalidData (the body's end is unknown).
Result<RequestHead> parse_request_head(std::string_view head, bool ranges_enabled);

// What the target names below the prefix: nothing when it lies outside
// "/<prefix>" (answered 404 whatever the method); else the volume key,
// empty for the volume's root. The query is dropped, empty segments
// skipped, each segment percent-decoded.
std::optional<std::string> key_below_prefix(std::string_view target, std::string_view prefix);

}  // namespace pondrel::webdav
