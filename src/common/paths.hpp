#pragma once
// Where the programs' files live.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::paths {

namespace fs = std::filesystem;

// HOME when set and not empty, else the account entry's home folder.
std::optional<fs::path> home_dir();
// The same rule with both sources given, for tests.
std::optional<fs::path> home_dir_from(const char* home_env, std::optional<fs::path> account_home);

// <home>/Library/Application Support/Pondrel/<name>, or ./Pondrel/<name>
// when there is no home folder. Never fails; creates nothing.
fs::path config_file_path(std::string_view name);
fs::path config_file_path_for(const std::optional<fs::path>& home, std::string_view name);

// These two have no "." fallback: without a home folder the files are
// neither read nor written.
std::optional<fs::path> screen_layout_path();
std::optional<fs::path> input_devices_path();

// <home>/Library/Logs/Pondrel and <home>/Library/Caches/Pondrel.
std::optional<fs::path> log_dir();
std::optional<fs::path> cache_dir();

// TMPDIR when set and not empty, else /tmp.
fs::path temp_dir();

// The running program's own path, when the system can tell.
std::optional<fs::path> executable_path();
// The same, with the system's reason when it can't.
Result<fs::path> executable_path_or_error();

}  // namespace pondrel::paths
