#include "core/stop.hpp"

#include "common/log.hpp"
#include "core/input_side.hpp"

namespace pondrel::core {

namespace {
const log::Logger kStopLog("pondrel::core");
}  // namespace

void stop_core(CoreState& s) {
  s.core_running->store(false);
  release_cursor_to_local_at_stop(s);
  stop_capture_and_release(s);
  // Nothing of capture runs after the core: the tap's run loop and its
  // watchdog end here and are waited for.
  s.capture_thread->stop();
  if (s.net) {
    s.net->clipboard_stop.fire();
    s.net->listen_port.store(0);
    s.net->stop.fire();
  }
  // A key a peer held down here is not left down when the core goes.
  if (s.inject_ended) s.inject_ended->wait_for(kInjectLetGoWait);
  s.clipboard_side.volume->unmount();
  // No status write may land after the file is removed.
  if (s.offload) s.offload->stop();
  std::error_code ignored;
  fs::remove(s.paths.status_file, ignored);
  kStopLog.info("[core] runtime stopped");
}

}  // namespace pondrel::core
