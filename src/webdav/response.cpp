#include "webdav/response.hpp"

#include <algorithm>

#include "webdav/text_util.hpp"

namespace pondrel::webdav {

std::string format_response(std::string_view status, const Headers& headers, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nConnection: close\r\n";
  const bool has_length = std::any_of(headers.begin(), headers.end(),
                                      [](const auto& h) { return ascii_iequals(h.first, "Content-Length"); });
  if (!has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string format_head(std::string_view status_line, const Headers& headers) {
  std::string out(status_line);
  out += "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

}  // namespace pondrel::webdav
