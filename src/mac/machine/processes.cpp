#include "mac/machine/processes.hpp"

#include "platform/processes.hpp"

namespace pondrel::mac::machine {

ProcessSeen process_seen(long pid) { return platform::process_seen(pid); }

std::optional<std::filesystem::path> process_executable(long pid) { return platform::process_executable(pid); }

}  // namespace pondrel::mac::machine
