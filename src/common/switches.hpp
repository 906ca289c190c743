#pragma once
// Environment switches and the developer options file.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pondrel::switches {

// The switch rule: "1/true/yes/on" mean on; for a switch whose default is on,
// "0/false/no/off" mean off; trimmed, any case; anything else (or unset, or
// not UTF-8) leaves the default.
bool parse_switch(std::optional<std::string_view> value, bool default_on);
bool env_switch(const char* name, bool default_on);

// Cached once per process at first use. The input-trace switch has two
// independent caches: one for the input paths, one for the network paths.
bool input_trace_enabled();
bool net_input_trace_enabled();
bool bulk_clipboard_enabled();
bool developer_network_details_enabled();

struct DeveloperOption {
  bool on = false;
  std::optional<std::filesystem::path> settled_by;
};

// developer_config.txt under the application-data folder, beside the
// executable, in the current folder; a candidate equal to the one before it
// is dropped.
std::vector<std::filesystem::path> developer_config_candidates();
// A candidate counts only when it is (or links to) a regular file of at most
// 64 KiB; anything else is passed over like a missing file, without waiting.
DeveloperOption read_developer_option(const std::vector<std::filesystem::path>& candidates);

}  // namespace pondrel::switches
