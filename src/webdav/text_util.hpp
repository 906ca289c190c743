#pragma once
// The few text steps HTTP heads and WebDAV paths need: ASCII trimming and
// case folding (header names and methods are ASCII), and the path escapes
// of request targets and of the hrefs the listings give back.
#include <string>
#include <string_view>

namespace pondrel::webdav {

std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// "%" and two hex digits become that byte; any other "%" stays; the bytes
// are then read as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode_path(std::string_view segment);

// Keeps ASCII letters, digits and "-", ".", "/", "_", "~"; every other
// byte becomes "%" and two upper-case hex digits.
std::string percent_encode_path(std::string_view path);

// "&", "<", ">" and the double quote as entities, in that order. Its own and
// not the property list's: the server's answers leave the apostrophe as it is.
std::string xml_escape(std::string_view text);

}  // namespace pondrel::webdav
