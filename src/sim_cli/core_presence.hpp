#pragma once
// Whether a pondrel-core runs with this HOME, asked before a gui verb
// speaks to it. Written where no core runs, a command file stays in the
// folder for good (the settings one holds the share password), and a
// status file that a killed core left behind tells of a core that is gone.
//
// Two things a core leaves tell it. Its single-instance socket (in TMPDIR)
// answers from the moment it starts, before it has written anything in its
// home; since cores of other homes may share the temporary folder, the
// socket counts only when the process listening on it runs with this HOME.
// Its status file (ipc/core_state.bin) follows within a fraction of a
// second, is restamped every second and removed when the core stops; a
// fresh stamp counts by itself (the socket may sit in another temporary
// folder). A stale stamp counts only with the socket answering: a core on a
// busy machine may be late with its stamp, and where the system won't say
// whose the socket is, a status file here says a core ran with this home.
//
// A caller may rely on: nothing is written or made; a reason names the HOME
// and the files it looked at, as one line for a person.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "core_ipc/core_status.hpp"

namespace pondrel::sim_cli {

// Nothing when a core runs with this HOME, else why not.
std::optional<std::string> why_no_core(const Clock& clock);

// Waits `period` between two looks for a status; false ends the wait.
using StatusPause = std::function<bool(std::chrono::milliseconds period)>;
inline constexpr std::chrono::milliseconds kStatusLookEvery{50};
// A starting core writes its first status well within this many looks
// (10 s) even on a busy machine.
inline constexpr int kFirstStatusLooks = 200;

// The status of the core that runs with this HOME, for a verb that reads
// it: at once when the file reads; from a core that runs but has not
// written its first status yet, once it has (a look each kStatusLookEvery,
// kFirstStatusLooks at most). A status stamped before the core answering
// on the socket with this HOME started is another's, left by a core before
// it, and read as none. An error says why there is none, as one line: no
// core runs, it went while waited for, or it wrote nothing in time.
Result<core_ipc::CoreStatus> running_core_status(const Clock& clock, const StatusPause& pause);

// The pause of the program: sleeps the period.
StatusPause sleeping_pause();

}  // namespace pondrel::sim_cli
