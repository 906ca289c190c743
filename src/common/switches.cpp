#include "common/switches.hpp"

#include <cstdlib>
#include <string>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/regular_file.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace pondrel::switches {

namespace {

const log::Logger kSwitchesLog("pondrel::config");

// A file of a few short lines; anything near this size is not one.
constexpr std::size_t kMaxDeveloperConfigBytes = 64 * 1024;

bool is_on_word(const std::string& v) { return v == "1" || v == "true" || v == "yes" || v == "on"; }
bool is_off_word(const std::string& v) { return v == "0" || v == "false" || v == "no" || v == "off"; }

}  // namespace

bool parse_switch(std::optional<std::string_view> value, bool default_on) {
  if (!value || !is_valid_utf8(*value)) return default_on;
  std::string v = ascii_lowercase(trim_ascii_space(*value));
  if (is_on_word(v)) return true;
  if (default_on && is_off_word(v)) return false;
  return default_on;
}

bool env_switch(const char* name, bool default_on) {
  const char* v = std::getenv(name);
  return parse_switch(v ? std::optional<std::string_view>(v) : std::nullopt, default_on);
}

bool input_trace_enabled() {
  static const bool on = env_switch("PONDREL_INPUT_TRACE", false);
  return on;
}

bool net_input_trace_enabled() {
  static const bool on = env_switch("PONDREL_INPUT_TRACE", false);
  return on;
}

bool bulk_clipboard_enabled() {
  static const bool on = env_switch("PONDREL_EXPERIMENTAL_BULK_CLIPBOARD", false);
  return on;
}

std::vector<std::filesystem::path> developer_config_candidates() {
  std::vector<std::filesystem::path> raw;
  raw.push_back(paths::config_file_path("developer_config.txt"));
  if (auto exe = paths::executable_path(); exe && exe->has_parent_path())
    raw.push_back(exe->parent_path() / "developer_config.txt");
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) raw.push_back(cwd / "developer_config.txt");
  std::vector<std::filesystem::path> out;
  for (auto& p : raw)
    if (out.empty() || out.back() != p) out.push_back(p);
  return out;
}

DeveloperOption read_developer_option(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    // The current folder may be one that anybody writes to: a FIFO or device
    // under this name must neither hang the first caller (and every thread
    // waiting on the cache) nor fill memory. A link is fine, as long as it
    // ends at a regular file.
    auto bytes = read_regular_file(path, kMaxDeveloperConfigBytes, Links::Follow);
    if (!bytes) continue;
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) continue;
    std::string_view rest = text;
    bool candidate_done = false;
    while (!candidate_done && !rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      auto eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      if (trim_ascii_space(line.substr(0, eq)) != "log_network_payload_details") continue;
      std::string value = ascii_lowercase(trim_ascii_space(line.substr(eq + 1)));
      if (is_on_word(value)) return DeveloperOption{true, path};
      if (is_off_word(value)) return DeveloperOption{false, path};
      candidate_done = true;  // an unknown value ends this file, not the search
    }
  }
  return DeveloperOption{};
}

bool developer_network_details_enabled() {
  static const bool on = [] {
    auto option = read_developer_option(developer_config_candidates());
    if (option.on)
      kSwitchesLog.warn("[config] developer network detail logging enabled path={}", option.settled_by->string());
    return option.on;
  }();
  return on;
}

}  // namespace pondrel::switches
