#pragma once
// Whether this user's pondrel-core of this installation runs and answers,
// and getting it there: foreign and stale cores are asked to exit, then
// stopped; a missing core is started as the GUI's child.
//
// A caller may rely on: only this user's processes are ever listed or
// stopped; a core of this installation that answers and keeps its status
// fresh is left alone; command files written from keep_commands_from_ms on
// survive a restart; the started child is reaped by a thread of its own.
// ensure_core_running blocks for up to a few seconds: never call it on the
// UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "gui/core_line.hpp"

namespace pondrel::gui {

namespace fs = std::filesystem;

enum class CoreStartOutcome { AlreadyRunning, Spawned };
std::string_view core_start_outcome_name(CoreStartOutcome o);

// pondrel-<uid>-<name>.sock in the temporary folder, the real user id
// deciding: the same path the core's own guard takes.
fs::path single_instance_socket_path(std::string_view name);

// The core's single-instance socket takes a connection.
bool core_socket_alive();
// The status file reads and was written at most 5 s ago by the clock (a
// stamp a few seconds ahead counts as fresh, one further ahead does not).
bool core_status_fresh(const Clock& clock);

struct CoreProcess {
  long pid = 0;
  fs::path path;
};
// This user's processes named pondrel-core with their executables; a
// core's own child that has not yet become the tool it runs is none of them.
std::vector<CoreProcess> list_core_processes();

// The path canonical if it resolves, else as given.
fs::path canonical_or_same(const fs::path& p);

struct CoreStartContext {
  // The GUI program whose folder holds the expected pondrel-core; empty
  // means the running program.
  fs::path gui_executable;
  const Clock* clock = &system_clock();
  // Waits between polls; the real sleep when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Command files named with a time from here on are kept when a new core
  // is started; when empty, the time the call began.
  std::optional<std::int64_t> keep_commands_from_ms;
  // Where a Shutdown for a stale core goes (the GUI's line, so none follows
  // its quit); a line of the call's own when null.
  CoreLine* core = nullptr;
};

Result<CoreStartOutcome> ensure_core_running(const CoreStartContext& ctx = {});

// The "<unix ms>" a command file's name starts with.
std::optional<std::int64_t> command_file_time(const fs::path& path);

}  // namespace pondrel::gui
