#pragma once
// Talking to launchd: the user's GUI domain and launchctl calls whose
// failures carry what the tool said.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace pondrel::mac::launchctl {

inline constexpr const char* kLaunchctl = "/bin/launchctl";

// "gui/<uid>" from `id -u`.
Result<std::string> current_uid();

// Runs argv and waits. Failure texts: "<context>: <error>" when it cannot be
// started, "<context> failed: status=.., stdout=.., stderr=.." when it ends
// unsuccessfully. The output of a successful run is dropped.
Result<void> run_command_capture(const std::vector<std::string>& argv, std::string_view context);

// `launchctl bootout DOMAIN PLIST`: its exit status, or why it could not be
// started.
Result<int> bootout(const std::string& domain, const std::string& plist);

}  // namespace pondrel::mac::launchctl
