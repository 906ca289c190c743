#include "webdav/request_head.hpp"

#include <charconv>

#include "common/text.hpp"
#include "webdav/text_util.hpp"

namespace pondrel::webdav {

namespace {

std::string_view next_line(std::string_view& rest) {
  const auto nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view next_word(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  std::size_t j = i;
  while (j < rest.size() && !is_blank(rest[j])) ++j;
  std::string_view word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

}  // namespace

std::optional<std::size_t> find_head_end(std::string_view text) {
  // The blank line may follow the request line directly, or any header.
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    std::size_t next = nl + 1;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') return next + 1;
  }
  return std::nullopt;
}

Result<RequestHead> parse_request_head(std::string_view head, bool ranges_enabled) {
  if (head.empty()) return fail(ErrorKind::NotFound, "connection closed before a request");
  std::string_view rest = head;
  std::string_view request_line = next_line(rest);
  RequestHead out;
  std::string_view words = request_line;
  const auto method = next_word(words);
  if (method.empty()) return fail(ErrorKind::InvalidData, "request line without a method");
  out.method = ascii_upper(method);
  if (const auto target = next_word(words); !target.empty()) out.target = std::string(target);

  std::optional<std::uint64_t> content_length;
  while (!rest.empty()) {
    const auto line = next_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = line.substr(0, colon);
    const auto value = trim_ascii_space(line.substr(colon + 1));
    if (ascii_iequals(name, "Depth")) {
      out.depth = std::string(value);
    } else if (ascii_iequals(name, "Range")) {
      if (!ranges_enabled)
        out.ignored_range = std::string(value);
      else
        out.range = parse_range_value(value);
    } else if (ascii_iequals(name, "Content-Length")) {
      // Where the body ends must be beyond doubt: a length that does not
      // parse, or two that differ, would leave the server waiting for bytes
      // the client never meant to send.
      std::uint64_t n = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (value.empty() || ec != std::errc{} || ptr != value.data() + value.size())
        return fail(ErrorKind::InvalidData, "invalid Content-Length");
      if (content_length && *content_length != n) return fail(ErrorKind::InvalidData, "conflicting Content-Length");
      content_length = n;
    } else if (ascii_iequals(name, "Transfer-Encoding")) {
      out.chunked = ascii_lowercase(value).find("chunked") != std::string::npos;
    }
  }
  out.content_length = content_length.value_or(0);
  return out;
}

std::optional<std::string> key_below_prefix(std::string_view target, std::string_view prefix) {
  target = target.substr(0, target.find('?'));
  // The prefix is the first segment as sent, before any decoding: an
  // encoded prefix is not the prefix.
  if (!target.starts_with('/')) return std::nullopt;
  target.remove_prefix(1);
  if (!prefix.empty()) {
    if (!target.starts_with(prefix)) return std::nullopt;
    target.remove_prefix(prefix.size());
    if (!target.empty() && target.front() != '/') return std::nullopt;
  }
  std::string key;
  std::size_t at = 0;
  while (at <= target.size()) {
    const auto slash = target.find('/', at);
    const auto segment = target.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!segment.empty()) {
      if (!key.empty()) key.push_back('/');
      key += percent_decode_path(segment);
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return key;
}

}  // namespace pondrel::webdav
