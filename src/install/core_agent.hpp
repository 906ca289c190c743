#pragma once
// The core's per-user LaunchAgent: written for the pondrel-core beside the
// running program and loaded through launchctl; or unloaded and removed.
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace pondrel::install {

// <home>/Library/LaunchAgents/com.pondrel.core.plist
Result<std::filesystem::path> launch_agent_plist_path();

// Each returns the message for the user or the failure text.
Result<std::string> install_core_launch_agent();
Result<std::string> uninstall_core_launch_agent();

// Ends an install or uninstall mode: logs the outcome, prints it (message to
// standard output, failure to standard error) and gives the exit status.
int report_install_outcome(const Result<std::string>& outcome);

}  // namespace pondrel::install
