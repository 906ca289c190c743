#include "common/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pondrel::paths {

static std::optional<fs::path> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr || result->pw_dir[0] == '\0')
    return std::nullopt;
  return fs::path(result->pw_dir);
}

std::optional<fs::path> home_dir_from(const char* home_env, std::optional<fs::path> account) {
  if (home_env != nullptr && home_env[0] != '\0') return fs::path(home_env);
  return account;
}

std::optional<fs::path> home_dir() { return home_dir_from(std::getenv("HOME"), account_home()); }

fs::path config_file_path_for(const std::optional<fs::path>& home, std::string_view name) {
  fs::path base = home ? *home / "Library" / "Application Support" : fs::path(".");
  return base / "Pondrel" / fs::path(name);
}

fs::path config_file_path(std::string_view name) { return config_file_path_for(home_dir(), name); }

std::optional<fs::path> screen_layout_path() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return config_file_path_for(home, "screen_layout.bin");
}

std::optional<fs::path> input_devices_path() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return config_file_path_for(home, "input_devices.bin");
}

std::optional<fs::path> log_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Logs" / "Pondrel";
}

std::optional<fs::path> cache_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Caches" / "Pondrel";
}

fs::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && t[0] != '\0') return fs::path(t);
  return fs::path("/tmp");
}

std::optional<fs::path> executable_path() {
  auto p = executable_path_or_error();
  if (!p) return std::nullopt;
  return *p;
}

Result<fs::path> executable_path_or_error() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return unexpected(errno_error(ec.value(), "read /proc/self/exe"));
  return p;
}

}  // namespace pondrel::paths
