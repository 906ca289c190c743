#include "core/tick.hpp"

#include "common/log.hpp"
#include "common/log_repeats.hpp"
#include "core/layout_steps.hpp"
#include "core/net_events.hpp"
#include "core/input_side.hpp"
#include "core/peer_sends.hpp"
#include "core/status.hpp"
#include "screen_layout/share_state.hpp"

namespace pondrel::core {

namespace {

const log::Logger kTickLog("pondrel::core");
using screen_layout::ScreenNodeId;

// Restarts the timer when it is period old or older; whether it was.
bool timer_due(Clock::Instant& timer, Clock::Instant now, std::chrono::steady_clock::duration period) {
  if (now - timer < period) return false;
  timer = now;
  return true;
}

void apply_listed_devices(CoreState& s, LocalInputDevices listed) {
  if (listed == s.local_devices) return;
  s.local_devices = std::move(listed);
  apply_input_capture_settings(s);
  spawn_broadcast_input_devices(s);
}

void relist_hid_devices(CoreState& s) {
  if (s.offload)
    s.offload->request_listing(s.unshared_devices);
  else
    apply_listed_devices(s, list_local_input_devices(s));
}

// A listing asked on an earlier tick that has come back.
void take_listed_devices(CoreState& s) {
  if (!s.offload) return;
  if (auto listed = s.offload->take_listing(s.unshared_devices)) apply_listed_devices(s, std::move(*listed));
}

void refresh_share_state(CoreState& s) {
  auto peers = s.net ? s.net->peer_table.try_count() : std::nullopt;
  if (peers && *peers > 0) spawn_broadcast_share_state(s);
}

}  // namespace

void expire_gui_session(CoreState& s) {
  if (!s.gui.last_heartbeat || s.now() - *s.gui.last_heartbeat < kGuiSessionTimeout) return;
  s.gui = GuiSession{};
  bool changed = screen_layout::set_node_online(s.layout, ScreenNodeId::local(), false, *s.clock);
  if (s.sharing_enabled) {
    s.sharing_enabled = false;
    changed = screen_layout::set_node_enabled(s.layout, ScreenNodeId::local(), false, *s.clock) || changed;
    stop_capture_and_release(s);
  }
  if (!changed) return;
  publish_layout(s);
  (void)save_layout(s);
  refresh_known_peers(s);
  spawn_broadcast_share_state(s);
  spawn_broadcast_layout(s);
  kTickLog.info("[core] GUI session expired; local share endpoint disabled, relay remains active");
}

LoopControl run_tick(CoreState& s) {
  // The tick runs ten times a second while the process runs: a longer gap
  // is a time it did not run at all.
  if (s.net && s.net->stall) s.net->stall->note_running();
  if (handle_gui_commands(s) == LoopControl::Stop) return LoopControl::Stop;
  expire_gui_session(s);
  handle_net_events(s);
  take_listed_devices(s);
  if (timer_due(s.timers.hid_listing, s.now(), kHidListingPeriod)) relist_hid_devices(s);
  if (timer_due(s.timers.share_state_refresh, s.now(), kShareStateRefreshPeriod)) refresh_share_state(s);
  if (timer_due(s.timers.permission_retry, s.now(), kPermissionRetryPeriod)) {
    s.permission_notices = input_permission_notices(s.config.language);
    if (s.sharing_enabled) retry_capture_if_permitted(s);
  }
  write_core_status(s);
  // A flood's count of left-out lines shows even when no further line of
  // its kind comes.
  log::flush_repeats();
  log::flush_repeats(s.clipboard_side.routes->drop_lines);
  return LoopControl::Continue;
}

}  // namespace pondrel::core
