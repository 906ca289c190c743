#pragma once
// pondrel-core's program entry: a setup no-op, the LaunchAgent uninstall or
// install, or the service itself.
#include <string>
#include <vector>

namespace pondrel::core {

enum class CoreMode { SystemSetup, Uninstall, Install, Service };

// Whole arguments, exact case; setup beats uninstall beats install; anything
// else is ignored.
CoreMode core_mode(const std::vector<std::string>& args);

// Runs the process (args without the program name) and gives its exit
// status.
int core_entry(const std::vector<std::string>& args);

}  // namespace pondrel::core
