#pragma once
// Running the system's command-line tools. Always an argument vector, never a
// shell. Absolute tool paths (/usr/sbin/scutil, /bin/launchctl, ...) are
// looked up under the tool root PONDREL_TOOL_ROOT when it is set (empty on a
// Mac); plain names are searched on PATH.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace pondrel::platform {

struct ToolOutput {
  int exit_status = -1;  // -1 when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
  int term_signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const { return exit_status == 0; }
};

std::filesystem::path resolve_tool(const std::string& program);

// Runs argv[0] with the arguments; standard input is empty. Fails when the
// program can't be started, runs past the time-out (TimedOut) or writes more
// than max_stdout bytes to its standard output (InvalidData); in the last
// two cases it is killed.
Result<ToolOutput> run_tool(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30),
                            std::optional<std::size_t> max_stdout = std::nullopt);

// run_tool as a value, so code that runs tools can be handed a fake.
using ToolRunner = std::function<Result<ToolOutput>(const std::vector<std::string>&)>;
ToolRunner default_tool_runner();

// Starts the program at path (taken as it stands, not under the tool root)
// with argv, inheriting the environment and the standard streams, and does
// not wait: a thread named thread_name waits for it to end, so it never
// lingers as a zombie, and drops its exit status. Gives the child's pid, or
// why it could not be started or watched (the child then still runs).
Result<long> spawn_detached(const std::filesystem::path& path, const std::vector<std::string>& argv,
                            const std::string& thread_name);

// How the end of a tool reads in logs: "exit status: 1", or
// "signal: 9 (SIGKILL)" when a signal ended it.
std::string exit_status_text(const ToolOutput& output);

}  // namespace pondrel::platform
