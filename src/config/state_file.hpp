#pragma once
// Writing the state files. They hold the share password and this machine's
// identity, so they are private to the user, and they are replaced whole: a
// file cut short by a crash would otherwise still decode as an older layout
// (with a fresh device id), silently changing who this machine is.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/error.hpp"

namespace pondrel::config {

// Creates the folder (mode 0700) where missing, then writes a temporary
// file (mode 0600) beside the target and renames it over the target.
Result<void> write_state_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes);

}  // namespace pondrel::config
