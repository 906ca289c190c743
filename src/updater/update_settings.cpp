#include "updater/update_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"

namespace pondrel::updater {

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{10'000};
constexpr std::chrono::milliseconds kTotalTimeout{12'000};

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return std::nullopt;
  return std::string_view(v);
}

}  // namespace

UpdateSettings default_update_settings() {
  return UpdateSettings{{"update.pondrel.app", "update-mirror.pondrel.app"}, kConnectTimeout, kTotalTimeout, {}};
}

UpdateSettings update_settings_from_env() {
  UpdateSettings s = default_update_settings();
  if (auto hosts = env("PONDREL_UPDATE_HOSTS")) {
    std::vector<std::string> list;
    std::string_view rest = *hosts;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view one = trim_ascii_space(rest.substr(0, comma));
      if (!one.empty()) list.emplace_back(one);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (!list.empty()) s.hosts = std::move(list);
  }
  if (auto ms = env("PONDREL_UPDATE_TIMEOUT_MS")) {
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
    if (ec == std::errc() && end == ms->data() + ms->size() && value > 0 && value <= 600'000) {
      s.total_timeout = std::chrono::milliseconds(value);
      s.connect_timeout = std::min(s.connect_timeout, s.total_timeout);
    }
  }
  if (auto ca = env("PONDREL_UPDATE_CA_FILE")) s.ca_file = std::filesystem::path(*ca);
  return s;
}

std::vector<std::string> update_urls(const UpdateSettings& settings) {
  std::vector<std::string> urls;
  for (const auto& host : settings.hosts) urls.push_back("https://" + host + std::string(kManifestPath));
  return urls;
}

}  // namespace pondrel::updater
