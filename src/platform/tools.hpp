#pragma once
// Running the system's command-line tools. Always an argument vector, never a
// shell. Absolute tool paths (/usr/sbin/scutil, /bin/launchctl, ...) are
// looked up under the tool root PONDREL_TOOL_ROOT when it is set (empty on a
// Mac); plain names are searched on PATH.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace pondrel::platform {

struct ToolOutput {
  int exit_status = -1;  // -1 when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
  bool success() const { return exit_status == 0; }
};

std::filesystem::path resolve_tool(const std::string& program);

// Runs argv[0] with the arguments; standard input is empty. Fails when the
// program can't be started or runs past the time-out (it is then killed).
Result<ToolOutput> run_tool(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace pondrel::platform
