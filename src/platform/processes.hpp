#pragma once
// Whether a pid names a live process, and since when, shaped after the
// system's per-process information call (the process's state and start
// time). Used to tell the files of a writer that is gone from those of one
// still at work.
#include <filesystem>
#include <optional>

#include "common/stale_temp_files.hpp"

namespace pondrel::platform {

// Not running when the pid is free or its process has ended and awaits its
// parent; the start time is missing when the system won't tell it.
ProcessSeen process_seen(long pid);

// The path of the process's executable file; nothing when the system won't
// tell (a gone process, one of another user it hides).
std::optional<std::filesystem::path> process_executable(long pid);

// The pid of the process's parent; nothing when the system won't tell.
std::optional<long> process_parent(long pid);

}  // namespace pondrel::platform
