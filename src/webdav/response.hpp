#pragma once
// The text of the server's answers. Every answer closes its connection, so
// each head says so; the fixed header values live here once, shared by the
// listings and the GET heads.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pondrel::webdav {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kStatusOk = "200 OK";
inline constexpr std::string_view kStatusMultiStatus = "207 Multi-Status";
inline constexpr std::string_view kStatusNotFound = "404 Not Found";
inline constexpr std::string_view kStatusMethodNotAllowed = "405 Method Not Allowed";
inline constexpr std::string_view kStatusLocked = "423 Locked";
inline constexpr std::string_view kStatusHeadTooLarge = "431 Request Header Fields Too Large";
inline constexpr std::string_view kStatusBadRequest = "400 Bad Request";
inline constexpr std::string_view kStatusPayloadTooLarge = "413 Payload Too Large";

inline constexpr std::string_view kOctetStream = "application/octet-stream";
inline constexpr std::string_view kNoStore = "no-store, no-cache, must-revalidate";
inline constexpr std::string_view kLockedBody = "Pondrel file data waits for paste intent";

// Status line, Connection: close, Content-Length (unless given), the
// headers, a blank line, the body; CR LF line ends.
std::string format_response(std::string_view status, const Headers& headers, std::string_view body);

// A head written as it stands (status line and headers in the given
// order, then the blank line): the GET heads and the 416 answer.
std::string format_head(std::string_view status_line, const Headers& headers);

}  // namespace pondrel::webdav
