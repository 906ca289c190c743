#pragma once
// The system's registry of uniform type identifiers, as far as the File
// Provider extension asks it: whether an identifier is known, and the type
// of a file-name extension that conforms to public.data.
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::platform {

inline constexpr std::string_view kTypeData = "public.data";
inline constexpr std::string_view kTypeFolder = "public.folder";

bool is_known_type(std::string_view identifier);
// Case-insensitive extension, without its dot; none when no data type has it.
std::optional<std::string> data_type_for_extension(std::string_view extension);

}  // namespace pondrel::platform
