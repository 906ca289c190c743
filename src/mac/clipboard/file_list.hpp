#pragma once
// Local files put on the general pasteboard as a plain file list, the way
// a Finder copy leaves them: one item with a file URL per path, replacing
// what was there.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/error.hpp"

namespace pondrel::mac::clipboard {

// The pasteboard's change count after the write. With no paths, nothing is
// written and the current count is returned.
Result<std::int64_t> set_clipboard_file_list(const std::vector<std::filesystem::path>& paths);

}  // namespace pondrel::mac::clipboard
