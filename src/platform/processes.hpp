#pragma once
// Whether a pid names a live process, and since when, shaped after the
// system's per-process information call (the process's state and start
// time). Used to tell the files of a writer that is gone from those of one
// still at work, and, by the environment a process started with, the home
// a process of this user runs with.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/stale_temp_files.hpp"

namespace pondrel::platform {

// Not running when the pid is free or its process has ended and awaits its
// parent; the start time is missing when the system won't tell it (to this
// precision). A start time told is never later than the process started
// and at most kProcessStartPrecisionMs earlier, on the wall clock as it
// reads now: fine enough to tell a process from one that ended a moment
// before it started.
inline constexpr std::int64_t kProcessStartPrecisionMs = 20;
ProcessSeen process_seen(long pid);

// The path of the process's executable file; nothing when the system won't
// tell (a gone process, one of another user it hides).
std::optional<std::filesystem::path> process_executable(long pid);

// The value of one variable of the environment the process was started
// with (a later change inside it is not seen); nothing when it has none or
// the system won't tell (a gone process, one of another user). Reads at
// most kEnvironmentReadLimit bytes of it.
inline constexpr std::size_t kEnvironmentReadLimit = 1 << 20;
std::optional<std::string> process_start_environment_value(long pid, std::string_view name);

// The pid of the process's parent; nothing when the system won't tell.
std::optional<long> process_parent(long pid);

}  // namespace pondrel::platform
