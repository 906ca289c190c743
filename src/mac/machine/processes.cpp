#include "mac/machine/processes.hpp"

#include "platform/processes.hpp"

namespace pondrel::mac::machine {

ProcessSeen process_seen(long pid) { return platform::process_seen(pid); }

}  // namespace pondrel::mac::machine
