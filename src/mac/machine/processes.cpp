#include "mac/machine/processes.hpp"

#include <unistd.h>

#include <charconv>
#include <sstream>

#include "platform/processes.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::machine {

ProcessSeen process_seen(long pid) { return platform::process_seen(pid); }

std::optional<std::filesystem::path> process_executable(long pid) { return platform::process_executable(pid); }

std::optional<long> process_parent(long pid) { return platform::process_parent(pid); }

std::vector<long> own_processes_named(const std::string& name) {
  std::vector<long> out;
  auto run = platform::run_tool({"pgrep", "-U", std::to_string(::getuid()), "-x", name});
  if (!run || !run->success()) return out;
  std::istringstream lines(run->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (ec == std::errc() && end == line.data() + line.size() && pid != 0) out.push_back(pid);
  }
  return out;
}

Result<void> terminate_process(long pid) {
  auto run = platform::run_tool({"kill", "-TERM", std::to_string(pid)});
  if (!run) return unexpected(run.error());
  if (!run->success()) return fail(ErrorKind::Other, "kill " + platform::exit_status_text(*run));
  return {};
}

Result<long> start_program(const std::filesystem::path& program, const std::string& thread_name) {
  return platform::spawn_detached(program, {program.string()}, thread_name);
}

}  // namespace pondrel::mac::machine
