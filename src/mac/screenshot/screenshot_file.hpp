#pragma once
// Where a screenshot lives between the capture tool writing it and the
// service reading it: a folder of the temporary folder that only this user
// can open, and a name no other capture of this process can share.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace pondrel::mac::screenshot {

// "pondrel-screenshot-macos-<pid>-<unix ms>-<sequence>.png"; a time before
// the epoch reads as 0. Two captures in one millisecond differ in sequence.
std::string screenshot_file_name(long pid, std::int64_t unix_ms, std::uint64_t sequence);

// The next number of this process's screenshot sequence, from 1.
std::uint64_t next_screenshot_sequence();

// <temp>/pondrel-screenshots-<uid>, made with mode 0700 when missing. An
// existing one of ours is narrowed to 0700; one that is not a folder (a
// link, say) or belongs to someone else is refused.
Result<std::filesystem::path> private_screenshot_dir(const std::filesystem::path& temp);

}  // namespace pondrel::mac::screenshot
