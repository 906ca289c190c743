#pragma once
// Trimming and case rules for texts that people type, tools print and peers
// send. "White space" is always the Unicode White_Space set (ASCII blanks and
// line ends, NEL, no-break spaces, the typographic spaces, the line and
// paragraph separators, the ideographic space): a name pasted from another
// application brings those along, and a trimmed name must not keep them.
// Texts are taken as UTF-8; bytes that are not count as visible characters.
#include <string>
#include <string_view>

namespace pondrel {

bool is_white_space(char32_t c);

// The text without white space at both ends, or at its start only.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);

// Empty after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

// Only the ASCII blanks and line ends (space, \t, \n, \v, \f, \r) cut from
// both ends: the rule for what tools print, switch and log-filter values and
// ids, where any other character stays as it stands.
std::string_view trim_ascii_space(std::string_view text);
inline bool is_ascii_blank(std::string_view text) { return trim_ascii_space(text).empty(); }

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lowercase(std::string_view text);

// A tool's output as a text for messages: invalid UTF-8 replaced
// (utf8_lossy), then trimmed of white space, or of ASCII blanks only.
std::string lossy_trimmed_text(std::string_view bytes);
std::string lossy_ascii_trimmed_text(std::string_view bytes);

}  // namespace pondrel
