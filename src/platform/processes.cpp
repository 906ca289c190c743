#include "platform/processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace pondrel::platform {

namespace {

// The boot time in Unix seconds, from the system's statistics.
std::optional<std::int64_t> boot_unix_seconds() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("btime ", 0) != 0) continue;
    std::int64_t seconds = 0;
    const char* first = line.data() + 6;
    const char* last = line.data() + line.size();
    if (std::from_chars(first, last, seconds).ec == std::errc()) return seconds;
  }
  return std::nullopt;
}

// The fields of /proc/PID/stat after the command name, which sits in
// parentheses and may itself hold blanks and ')'.
std::optional<std::istringstream> stat_fields(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  return std::istringstream(stat.substr(close + 1));
}

}  // namespace

ProcessSeen process_seen(long pid) {
  ProcessSeen seen;
  if (pid <= 0) return seen;
  // Permission refused still means someone holds the pid.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return seen;
  seen.running = true;

  auto read = stat_fields(pid);
  if (!read) return seen;
  // State, then 18 more fields before the start time.
  std::istringstream& fields = *read;
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") {
    seen.running = false;
    return seen;
  }
  std::string skip;
  for (int i = 0; i < 18 && fields; ++i) fields >> skip;
  unsigned long long start_ticks = 0;
  if (!(fields >> start_ticks)) return seen;
  long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  auto boot = boot_unix_seconds();
  if (ticks_per_second <= 0 || !boot) return seen;
  seen.started_unix_ms = *boot * 1000 + static_cast<std::int64_t>(start_ticks * 1000 / ticks_per_second);
  return seen;
}

std::optional<std::filesystem::path> process_executable(long pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> process_start_environment_value(long pid, std::string_view name) {
  if (pid <= 0 || name.empty()) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::string entry;
  std::size_t read = 0;
  while (read < kEnvironmentReadLimit && std::getline(in, entry, '\0')) {
    read += entry.size() + 1;
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<long> process_parent(long pid) {
  if (pid <= 0) return std::nullopt;
  auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  std::string state;
  long parent = 0;
  if (!(*fields >> state >> parent)) return std::nullopt;
  return parent;
}

}  // namespace pondrel::platform
