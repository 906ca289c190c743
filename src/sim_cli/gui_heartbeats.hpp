#pragma once
// `pondrel-sim gui heartbeat SESSION_ID --repeat`: the GUI's heartbeat as
// the GUI itself sends it, one now and one a second after, from one process
// that lives as long as the session should. A shell loop that started a
// process for each beat fell more than the core's 4 s behind on a busy
// machine; the core then takes the GUI as gone and turns sharing off.
//
// What a caller may rely on: every beat carries the same session id; a
// failed beat is reported (once for a run of failures) and tried again at
// the next one; the beats end, between two of them, when the pause says so,
// so no command file is left half written; before each beat the core is
// looked for, and once it has gone the beats end, saying so: a beat written
// then would wait in the folder for no one.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pondrel::sim_cli {

inline constexpr std::chrono::milliseconds kHeartbeatPeriod{1000};

// Waits `period` between two beats; false once the beats are to end.
using BeatPause = std::function<bool(std::chrono::milliseconds period)>;

// Nothing while the core is there, else why it is not, as one line.
using CoreLook = std::function<std::optional<std::string>()>;

// Sends heartbeats until the pause ends them (exit status 0) or the core is
// gone (exit status 1).
int repeat_heartbeats(const std::string& session_id, const BeatPause& pause, const CoreLook& why_no_core);

// The pause of the program: ends at TERM or INT (from its creation on, the
// two no longer end the process at once).
BeatPause signal_pause();

}  // namespace pondrel::sim_cli
