#pragma once
// Temporary files of whole-file writes that never finished. Every such
// write goes through "tmp-<pid>-<ms>" beside its target (the GUI names its
// command files' "<stem>.tmp-<pid>-<ms>"); a process killed between making
// that file and renaming it leaves it behind for good, with what it was
// writing: old settings with their password among them. The core removes
// them at start, but never one whose writer may still be at work.
//
// Whose file it is follows from its name: a process with the file's pid
// that started no later than the file was named is the writer itself, as a
// pid names one process at a time. A pid that is free, held by a process
// that has ended (a zombie), or held by a process that started after the
// file was named means the writer is gone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pondrel {

struct TempFileName {
  long pid = 0;
  std::int64_t unix_ms = 0;
};

// The pid and time of "tmp-<pid>-<ms>" or "<stem>.tmp-<pid>-<ms>" (both in
// decimal); nothing for any other name.
std::optional<TempFileName> parse_temp_file_name(std::string_view file_name);

// What the system tells about a pid now.
struct ProcessSeen {
  bool running = false;                        // a live process holds the pid
  std::optional<std::int64_t> started_unix_ms;  // when it started, if known
};
using ProcessLookup = std::function<ProcessSeen(long pid)>;

// A start time is told on the wall clock as it reads when asked, which
// may have been set since the file was named; a process that started
// within this of the file's time counts as its writer.
inline constexpr std::int64_t kStartTimeSlackMs = 2000;

// Whether the writer of a file so named is gone. A running process whose
// start is unknown is taken to be the writer.
bool temp_file_writer_gone(const TempFileName& name, const ProcessSeen& process);

// Removes, directly in each folder, the regular files of this user whose
// name is a temporary file's and whose writer is gone. Folders that are
// missing or can't be listed are skipped. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::vector<std::filesystem::path>& folders,
                                    const ProcessLookup& lookup);

}  // namespace pondrel
