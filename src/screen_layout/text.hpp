#pragma once
// White-space trimming for names and ids typed by people: ASCII blanks and
// the Unicode white-space characters a copy-paste tends to bring along.
#include <string_view>

namespace pondrel::screen_layout {

std::string_view trim_white(std::string_view text);

inline bool is_blank(std::string_view text) { return trim_white(text).empty(); }

}  // namespace pondrel::screen_layout
