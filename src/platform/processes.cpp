#include "platform/processes.hpp"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace pondrel::platform {

namespace {

// The boot instant in Unix nanoseconds: the wall clock now less the time
// since boot, read in that order so the instant is never later than the
// boot was (the system's own record of it is in whole seconds).
std::optional<std::int64_t> boot_unix_nanoseconds() {
  timespec wall{}, since_boot{};
  if (::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0)
    return std::nullopt;
  constexpr std::int64_t kNs = 1'000'000'000;
  return (static_cast<std::int64_t>(wall.tv_sec) - since_boot.tv_sec) * kNs + (wall.tv_nsec - since_boot.tv_nsec);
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
  // The start is counted in clock ticks from boot, on the clock that goes on
  // through sleep: rounded down to its tick, and told only when a tick and
  // the rounding to milliseconds stay within the precision promised.
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const auto boot = boot_unix_nanoseconds();
  if (ticks_per_second <= 0 || !boot) return seen;
  const std::int64_t tick_ns = 1'000'000'000 / ticks_per_second;
  if (tick_ns + 1'000'000 > kProcessStartPrecisionMs * 1'000'000) return seen;
  const std::int64_t started_ns = *boot + static_cast<std::int64_t>(start_ticks) * tick_ns;
  seen.started_unix_ms = started_ns / 1'000'000;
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
