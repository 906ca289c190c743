#pragma once
// pondrel-core's program entry: a setup no-op, the LaunchAgent uninstall or
// install, or the service itself.
#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace pondrel::core {

enum class CoreMode { SystemSetup, Uninstall, Install, Service };

// Whole arguments, exact case; setup beats uninstall beats install; anything
// else is ignored.
CoreMode core_mode(const std::vector<std::string>& args);

using RuntimeRun = std::function<Result<void>()>;

// Runs the process (args without the program name) and gives its exit
// status. run_runtime is the service's runtime (tests hand in their own).
int core_entry(const std::vector<std::string>& args);
int core_entry(const std::vector<std::string>& args, const RuntimeRun& run_runtime);

}  // namespace pondrel::core
