#pragma once
// The machine's processes as start-up needs them: whether a pid names a live
// process and since when, so the temporary files of a writer that is gone
// can be told from those of one still at work.
#include <filesystem>
#include <optional>

#include "common/stale_temp_files.hpp"

namespace pondrel::mac::machine {

// Not running when the pid is free or its process has ended; the start time
// is missing when the system won't tell it.
ProcessSeen process_seen(long pid);

// The path of the process's executable file, when the system tells it.
std::optional<std::filesystem::path> process_executable(long pid);

}  // namespace pondrel::mac::machine
