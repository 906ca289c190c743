#pragma once
// The machine's processes as start-up needs them: whether a pid names a live
// process and since when, so the temporary files of a writer that is gone
// can be told from those of one still at work.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

#include "common/stale_temp_files.hpp"

namespace pondrel::mac::machine {

// Not running when the pid is free or its process has ended; the start time
// is missing when the system won't tell it.
ProcessSeen process_seen(long pid);

// The path of the process's executable file, when the system tells it.
std::optional<std::filesystem::path> process_executable(long pid);

// The pid of the process's parent, when the system tells it.
std::optional<long> process_parent(long pid);

// This user's processes of that exact name (`pgrep -U <uid> -x NAME`), in
// the order listed; none when pgrep can't run or finds none.
std::vector<long> own_processes_named(const std::string& name);

// `kill -TERM PID`; an error when kill can't run or refuses.
Result<void> terminate_process(long pid);

// Starts the program with no arguments, inheriting environment and standard
// streams; a thread named thread_name reaps it when it ends.
Result<long> start_program(const std::filesystem::path& program, const std::string& thread_name);

}  // namespace pondrel::mac::machine
