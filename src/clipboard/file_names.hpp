#pragma once
// File names arrive from peers and become local names and paths; files put on
// the pasteboard need type identifiers other applications understand.
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::clipboard {

// A name safe for one file-name component; never empty, never "." or "..".
std::string sanitize_file_name(std::string_view name);

// The stricter form used for received files: trimmed, no trailing dots;
// never empty.
std::string sanitize_path_component(std::string_view name);

// The extension of a name taken as a path: the text after the last "." of the
// final component; none when there is no ".", and none for a name whose only
// "." is its first character (".bashrc").
std::optional<std::string_view> path_extension(std::string_view path);

// The extension, leading dots removed and ASCII lower-cased; "data" when
// there is none, it is empty, or it is not UTF-8.
std::string extension_or_data(std::string_view name);

// Content type of File Provider offer items.
std::string_view offer_content_type(std::string_view name);
// Content type of native file promises.
std::string_view promise_file_type(std::string_view name);

// Walks the pieces of a text split at one separator.
struct TextSplitter {
  std::string_view rest;
  char separator;
  bool done = false;
  std::optional<std::string_view> next();
};

inline TextSplitter split_path(std::string_view path) { return {path, '/'}; }
inline TextSplitter split_lines(std::string_view text) { return {text, '\n'}; }

// The next non-empty piece, made safe with sanitize_file_name.
std::optional<std::string> next_path_component(TextSplitter& pieces);
// The next line that is not blank, trimmed at both ends.
std::optional<std::string> next_nonblank_line(TextSplitter& lines);

}  // namespace pondrel::clipboard
