#include "sim_cli/gui_heartbeats.hpp"

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <iostream>

#include "core_ipc/ipc_files.hpp"

namespace pondrel::sim_cli {

int repeat_heartbeats(const std::string& session_id, const BeatPause& pause, const CoreLook& why_no_core) {
  bool failing = false;
  do {
    if (auto why = why_no_core()) {
      std::cerr << "pondrel-sim: gui: the heartbeats end: " << *why << "\n";
      return 1;
    }
    auto written = core_ipc::send_core_command(core_ipc::GuiSessionHeartbeat{session_id});
    if (!written && !failing)
      std::cerr << "pondrel-sim: gui: could not write the heartbeat (trying again each second): "
                << written.error().text << "\n";
    failing = !written;
  } while (pause(kHeartbeatPeriod));
  return 0;
}

BeatPause signal_pause() {
  // Blocked, the two wait here for the pause to take them: they end the
  // beats between two writes, never in the middle of one.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  return [ending](std::chrono::milliseconds period) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(period);
    timespec left{static_cast<time_t>(s.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(period - s).count())};
    // The time up, or another signal cutting the wait short (the next beat
    // then comes early, which is harmless): beat again.
    return sigtimedwait(&ending, nullptr, &left) < 0;
  };
}

}  // namespace pondrel::sim_cli
