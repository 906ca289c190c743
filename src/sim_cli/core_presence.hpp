#pragma once
// Whether a pondrel-core runs with this HOME, asked before a gui verb
// speaks to it. Written where no core runs, a command file stays in the
// folder for good (the settings one holds the share password), and a
// status file that a killed core left behind tells of a core that is gone.
//
// What the core leaves in its home decides: it writes its status file
// (ipc/core_state.bin) within a fraction of a second of its start,
// restamps it every second and removes it when it stops. A file whose stamp
// has grown old was left by a core that died without a word, unless the
// core's single-instance socket (in TMPDIR) still answers: a core on a busy
// machine may be late with its stamp.
//
// A caller may rely on: nothing is written or made; a reason names the HOME
// and the file it looked at, as one line for a person.
#include <optional>
#include <string>

#include "common/clock.hpp"

namespace pondrel::sim_cli {

// Nothing when a core runs with this HOME, else why not.
std::optional<std::string> why_no_core(const Clock& clock);

}  // namespace pondrel::sim_cli
