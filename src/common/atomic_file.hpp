#pragma once
// Files that another process reads while we write them are replaced whole:
// a temporary file tmp-<pid>-<ms> made exclusively with mode 0600 in the
// target's folder, then renamed over the target. Modes are set exactly,
// whatever the process's umask.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace pondrel {

// Creates folder (and parents) with mode 0700 where missing; folders that
// exist already keep their mode.
Result<void> create_private_dirs(const std::filesystem::path& folder);

// Flushed: the bytes are on the disk before the rename, so settings and
// state survive a power loss whole. ReplaceOnly: the rename alone, for files
// that are rewritten often and only matter while their writer runs (a
// reader still never sees a partly written file).
enum class Durability { Flushed, ReplaceOnly };

Result<void> write_file_atomic(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes,
                               Durability durability = Durability::Flushed);

// Whole file, or an error (NotFound when missing).
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

}  // namespace pondrel
