#pragma once
// Where and how the update check fetches: the update servers' host names
// (primary first), the time-outs of every request, and an optional extra
// certificate authority. The defaults are the product's; tests and local
// trials move them with the variables below, read at each check:
//   PONDREL_UPDATE_HOSTS       host[:port] names, comma-separated, in order
//   PONDREL_UPDATE_TIMEOUT_MS  the total time-out of one request
//   PONDREL_UPDATE_CA_FILE     a PEM file of the certificate authorities to
//                              trust instead of the system's
// A caller may rely on: update_urls gives one https URL per host, in order;
// the time-outs are never zero.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pondrel::updater {

// A manifest is small; anything larger is refused, by every client.
inline constexpr std::size_t kMaxManifestBytes = 10 * 1024 * 1024;
inline constexpr std::string_view kManifestPath = "/update/update.json";

struct UpdateSettings {
  std::vector<std::string> hosts;
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  std::optional<std::filesystem::path> ca_file;
};

UpdateSettings default_update_settings();
// The defaults, changed by the variables that are set and well formed.
UpdateSettings update_settings_from_env();

std::vector<std::string> update_urls(const UpdateSettings& settings);

}  // namespace pondrel::updater
