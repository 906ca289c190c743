#pragma once
// How a value that may be absent reads in log lines and identity texts. Each
// place keeps its own form ("Some(3)"/"None", "3"/"-") because the texts are
// read by people and tools that know them; the forms are written here once.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace pondrel {

// The value through `present`, or `absent` as it stands.
template <class T>
std::string optional_text(const std::optional<T>& value, fmt::format_string<const T&> present,
                          std::string_view absent) {
  return value ? fmt::format(present, *value) : std::string(absent);
}

// "Some(v)" or "None".
template <class T>
std::string debug_optional(const std::optional<T>& value) {
  return optional_text(value, "Some({})", "None");
}

// "Some("v")" or "None"; the text goes in as it is, without escapes.
inline std::string debug_optional_quoted(const std::optional<std::string>& value) {
  return optional_text(value, "Some(\"{}\")", "None");
}

// "v" or "-".
template <class T>
std::string value_or_dash(const std::optional<T>& value) {
  return optional_text(value, "{}", "-");
}

}  // namespace pondrel
