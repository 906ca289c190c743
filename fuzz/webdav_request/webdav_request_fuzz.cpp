// libFuzzer target: what the WebDAV server reads from any local process. The
// input is a request head (and whatever follows it); the head parser, the
// Range value and its resolution on files of several sizes, and the
// target's key below the secret prefix must refuse bad input as a value and
// never crash. A resolved range lies inside its file, a key is UTF-8 text
// that encodes back for a listing's href, and the head's end lies inside
// the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "webdav/byte_range.hpp"
#include "webdav/request_head.hpp"
#include "webdav/text_util.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::webdav;

constexpr std::string_view kPrefix = "0123456789abcdef0123456789abcdef";

void check_range(const std::optional<ByteRange>& range, std::uint64_t size) {
  const auto r = resolve_byte_range(size, range);
  if (!r) return;
  if (size == 0) {
    if (!(*r == ResolvedRange{0, 0, 0})) std::abort();
    return;
  }
  if (r->first > r->last || r->last >= size || r->length != r->last - r->first + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto end = find_head_end(text); end && *end > text.size()) std::abort();
  for (const bool ranges : {true, false}) {
    auto head = parse_request_head(text, ranges);
    if (!head) continue;
    if (head->method.empty() || head->target.empty()) std::abort();
    for (char c : head->method)
      if (c >= 'a' && c <= 'z') std::abort();
    if (!ranges && head->range) std::abort();
    for (std::uint64_t file_size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{10}, UINT64_MAX})
      check_range(head->range, file_size);
    (void)range_debug_text(head->range);
    if (auto key = key_below_prefix(head->target, kPrefix)) {
      if (!is_valid_utf8(*key)) std::abort();
      (void)xml_escape(percent_encode_path(*key));
    }
  }

  // The same bytes as a Range value and as a path segment on their own.
  const auto range = parse_range_value(text);
  check_range(range, size);
  check_range(range, UINT64_MAX - size);
  if (!is_valid_utf8(percent_decode_path(text))) std::abort();
  return 0;
}
