#pragma once
// Version texts compared by their numbers, not as text: 1.0.10 is newer than
// 1.0.9, and 1.0.9.0 is the same as 1.0.9.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pondrel::updater {

inline constexpr std::string_view kRunningVersion = "1.0.9";

// Every maximal run of ASCII digits, in order; a run too large for 64 bits
// is left out. "1.2.0-beta3" gives 1, 2, 0, 3.
std::vector<std::uint64_t> parse_version_numbers(std::string_view text);

// Position by position over the longer list, a missing position counting
// as 0: newer at the first position where offered is greater.
bool is_newer_version(std::string_view offered, std::string_view running = kRunningVersion);

}  // namespace pondrel::updater
